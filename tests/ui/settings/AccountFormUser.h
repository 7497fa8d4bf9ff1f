#pragma once
// The account form as a user meets it: fields found by the labels of their rows, text typed where a
// click put the focus, buttons clicked.

#include "model/ModelTestSupport.h"
#include "ui/settings/AccountSetupView.h"

#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace ostrel::test {

class FormUser {
public:
    explicit FormUser(AccountSetupView &view)
        : m_view(view)
    {
    }

    // The `index`th field whose row has this label ("Host" and "Port" appear once per server).
    QLineEdit *field(const QString &label, int index = 0)
    {
        for (QLabel *each : m_view.findChildren<QLabel *>()) {
            if (each->text() != label || !each->buddy())
                continue;
            if (index-- > 0)
                continue;
            if (auto *edit = qobject_cast<QLineEdit *>(each->buddy()))
                return edit;
            return each->buddy()->findChild<QLineEdit *>();
        }
        return nullptr;
    }
    bool shows(const QString &label) { return field(label) && field(label)->isVisible(); }

    // Replaces what the field holds with `text`, typed.
    void type(QLineEdit *edit, const QString &text)
    {
        QVERIFY(edit && edit->isVisible());
        QTest::mouseClick(edit, Qt::LeftButton);
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QCOMPARE(edit->text(), text);
    }
    void type(const QString &label, const QString &text, int index = 0) { type(field(label, index), text); }

    QPushButton *button(const QString &title)
    {
        for (QPushButton *each : m_view.findChildren<QPushButton *>())
            if (each->text() == title && each->isVisible())
                return each;
        return nullptr;
    }
    // Clicks the button and waits until what it started has ended.
    bool click(const QString &title)
    {
        QPushButton *pressed = button(title);
        if (!pressed || !pressed->isEnabled())
            return false;
        QTest::mouseClick(pressed, Qt::LeftButton);
        return modeltest::ModelFixture::waitFor([&] { return !m_view.form().isTesting(); });
    }

private:
    AccountSetupView &m_view;
};

} // namespace ostrel::test
