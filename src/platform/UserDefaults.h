#pragma once
// The typed key-value store that holds the settings and the account list: one suite per program,
// kept in one JSON file under the config folder. Reads are served from memory; writes land in memory
// at once and reach the disk shortly after by atomic rename, several assignments in a row making one
// file write.

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonValue>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace ostrel {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // A map from text to number: state kept per item, such as the time each reminder was dealt with.
    using NumberMap = QMap<QString, double>;
    // One stored value. The kinds stay distinct: a stored integer never reads back as a Boolean.
    using Value = std::variant<bool, qint64, double, QString, QStringList, QByteArray, NumberMap>;

    // The program's suite and the earlier product's, read once at start.
    static inline const QString programSuite = QStringLiteral("com.ostrel.client");
    static inline const QString earlierSuite = QStringLiteral("com.tamrisk.client");

    // The suite's file in Folders::config(), read now; a file that is missing reads as empty.
    explicit UserDefaults(const QString &suite, QObject *parent = nullptr);
    // The suite's file in `folder` (tests and tools).
    UserDefaults(const QString &suite, const QString &folder, QObject *parent = nullptr);
    // Writes pending changes before it goes.
    ~UserDefaults() override;

    // A store that lives in memory only (tests).
    static std::unique_ptr<UserDefaults> inMemory();
    // The program's suite over the real config folder, created on first use and kept for the life of
    // the process; pending changes are written when the application quits.
    static UserDefaults &standard();

    // The file behind the store; empty for a store in memory.
    QString filePath() const;
    // The time a change waits for others before the file is written; 0 writes at the next turn of the
    // event loop.
    void setWriteDelay(int milliseconds);

    // Reading: any kind, or one kind (absent when the key holds another kind).
    std::optional<Value> value(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<NumberMap> numberMap(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    // Writing: the value is in memory when the call returns.
    void setValue(const QString &key, const Value &value);
    void setBool(const QString &key, bool value) { setValue(key, Value(value)); }
    void setInteger(const QString &key, qint64 value) { setValue(key, Value(value)); }
    void setDouble(const QString &key, double value) { setValue(key, Value(value)); }
    void setString(const QString &key, const QString &value) { setValue(key, Value(value)); }
    void setStringList(const QString &key, const QStringList &value) { setValue(key, Value(value)); }
    void setData(const QString &key, const QByteArray &value) { setValue(key, Value(value)); }
    void setNumberMap(const QString &key, const NumberMap &value) { setValue(key, Value(value)); }
    void remove(const QString &key);

    // Writes pending changes now. False when the file could not be written; the changes stay in
    // memory and the next change tries again.
    bool synchronize();
    // The reason of the last failed read or write of the file; empty when all went well.
    QString lastError() const;
    // Number of times the file has been written (tests check that writes are coalesced).
    int fileWriteCount() const;

private:
    struct MemoryOnly { };
    explicit UserDefaults(MemoryOnly);
    void load();
    void scheduleWrite();
    bool writeFile();

    mutable std::mutex m_mutex;
    QString m_path;
    QHash<QString, Value> m_values;
    // Entries of the file this version cannot read: written back untouched so nothing is lost.
    QHash<QString, QJsonValue> m_unreadable;
    bool m_dirty = false;
    bool m_preserveFile = false;
    int m_writes = 0;
    QString m_lastError;
    QTimer m_timer { this };
};

} // namespace ostrel
