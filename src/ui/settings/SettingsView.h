#pragma once
// The settings frame: the bar of ten tabs, the chosen tab below it (made afresh each time it is
// shown), and a Done bar when it stands in a sheet. It also raises the account sheets and the
// removal question the Accounts tab asks for. The Rules and Junk Mail tabs are made by factories
// installed from outside, a note standing in until then.

#include "ui/settings/SettingsPresenter.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>
#include <functional>

class QMessageBox;
class QVBoxLayout;

namespace ostrel {

class AccountSetupView;

class SettingsTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonWidth = 88;
    // The label's frame is 52 tall, padded 7 above and below.
    static constexpr int buttonHeight = 66;
    static constexpr int spacing = 2;

    explicit SettingsTabBar(QWidget *parent = nullptr);
    void setCurrent(SettingsTab tab);
    SettingsTab current() const { return m_current; }
    QRect buttonRect(SettingsTab tab) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The title's font: the small one, smaller where the title would need more than two lines.
    static QFont titleFont(const QFont &base, const QString &title);

signals:
    void chosen(SettingsTab tab);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    SettingsTab m_current = SettingsTab::general;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    using TabFactory = std::function<QWidget *(MailModel &, Preferences &, QWidget *parent)>;
    static inline const QSize minimumFrame { 940, 580 };

    SettingsView(MailModel &model, Preferences &preferences, bool showsDoneButton, std::function<void()> onFinish,
        QWidget *parent = nullptr);
    ~SettingsView() override;

    SettingsPresenter &presenter() { return m_presenter; }
    SettingsTabBar *tabBar() const { return m_tabBar; }
    // The one tab view that exists.
    QWidget *currentTab() const { return m_content; }
    AccountSetupView *accountSheet() const;
    QMessageBox *removalAlert() const;

    // Makes the view of a tab (the Rules and Junk Mail tabs) in every settings frame from now on.
    static void installTab(SettingsTab tab, TabFactory factory);

private:
    void showTab();
    QWidget *makeTab(SettingsTab tab);
    void followSheets();

    SettingsPresenter m_presenter;
    SettingsTabBar *m_tabBar;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QPointer<AccountSetupView> m_sheet;
    bool m_sheetAdds = false;
    QPointer<QMessageBox> m_alert;
};

// The settings scene: its own window titled "Settings", without the Done bar; one at a time.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ostrel-settings");
    static inline const QSize defaultSize { 960, 660 };

    SettingsWindow(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);
    SettingsView *view() const { return m_view; }
    // Brings the one settings window forward, opening it (at its default size) when none is open.
    static SettingsWindow *open(MailModel &model, Preferences &preferences);

private:
    SettingsView *m_view;
};

// The main window's settings sheet: the frame with the Done bar, window-modal over `parent`.
class SettingsSheet : public QDialog {
    Q_OBJECT
public:
    SettingsSheet(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);
    SettingsView *view() const { return m_view; }
    static SettingsSheet *open(MailModel &model, Preferences &preferences, QWidget *parent);

private:
    SettingsView *m_view;
};

} // namespace ostrel
