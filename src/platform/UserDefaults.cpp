/*
 * Keeps typed settings in a hash and mirrors them to one JSON file. The constructor loads the file
 * once, and reads are then answered from the hash under the mutex. A change updates the hash, sets
 * the dirty flag and starts a single-shot timer, whose timeout calls synchronize() to rewrite the
 * whole file. Entries that cannot be decoded are carried along and written back, and a file that
 * cannot be parsed is moved aside before the first write. An empty path marks a store that stays
 * off the disk.
 */
#include "platform/UserDefaults.h"

#include "platform/Folders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <cmath>

Q_LOGGING_CATEGORY(lcDefaults, "ostrel.defaults")

namespace ostrel {

namespace {

// File layout: {"format": 1, "values": {key: {"type": tag, "value": ...}}}. Every value carries its
// kind so that a Boolean, an integer and a double stay apart, and bytes travel as base64.
constexpr int fileFormat = 1;
const QString typeKey = QStringLiteral("type");
const QString valueKey = QStringLiteral("value");

// Default pause between a change and the file write: long enough to fold a burst of assignments
// (a window being dragged) into one write, short enough that a crash loses little.
constexpr int defaultWriteDelay = 200;

QJsonValue encodeDouble(double value)
{
    // JSON has no form for these; they are kept as text under the double tag.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

// The inverse of encodeDouble(). Only its three exact texts are accepted, so "Inf" gives nullopt;
// a Boolean or an object converts to an empty text and ends there too.
std::optional<double> decodeDouble(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    const QString text = value.toString();
    if (text == QLatin1String("nan"))
        return std::nan("");
    if (text == QLatin1String("inf"))
        return HUGE_VAL;
    if (text == QLatin1String("-inf"))
        return -HUGE_VAL;
    return std::nullopt;
}

// The tag follows from the type the variant holds: qint64 1 becomes {"type": "integer", "value":
// 1}, while true becomes {"type": "bool", "value": true}. The tags must stay the ones
// decodeValue() tests, or files already written stop being readable.
QJsonObject encodeValue(const UserDefaults::Value &value)
{
    QJsonObject entry;
    std::visit(
        [&entry](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                entry.insert(typeKey, QStringLiteral("bool"));
                entry.insert(valueKey, v);
            } else if constexpr (std::is_same_v<T, qint64>) {
                entry.insert(typeKey, QStringLiteral("integer"));
                entry.insert(valueKey, v);
            } else if constexpr (std::is_same_v<T, double>) {
                entry.insert(typeKey, QStringLiteral("double"));
                entry.insert(valueKey, encodeDouble(v));
            } else if constexpr (std::is_same_v<T, QString>) {
                entry.insert(typeKey, QStringLiteral("text"));
                entry.insert(valueKey, v);
            } else if constexpr (std::is_same_v<T, QStringList>) {
                entry.insert(typeKey, QStringLiteral("texts"));
                entry.insert(valueKey, QJsonArray::fromStringList(v));
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                entry.insert(typeKey, QStringLiteral("bytes"));
                entry.insert(valueKey, QString::fromLatin1(v.toBase64()));
            } else {
                // Only NumberMap is left at this point. Its numbers go through encodeDouble() as
                // well, so that a NaN or an infinity inside a map survives the trip.
                QJsonObject map;
                for (auto it = v.cbegin(); it != v.cend(); ++it)
                    map.insert(it.key(), encodeDouble(it.value()));
                entry.insert(typeKey, QStringLiteral("numbers"));
                entry.insert(valueKey, map);
            }
        },
        value);
    return entry;
}

// False when the entry is not one this version can read; `out` is then left alone.
bool decodeValue(const QJsonValue &json, UserDefaults::Value &out)
{
    if (!json.isObject())
        return false;
    const QJsonObject entry = json.toObject();
    const QString type = entry.value(typeKey).toString();
    const QJsonValue value = entry.value(valueKey);
    if (type == QLatin1String("bool") && value.isBool()) {
        out = value.toBool();
        return true;
    }
    if (type == QLatin1String("integer") && value.isDouble()) {
        // Qt keeps whole numbers within 64 bits exactly; anything else is not an integer entry.
        const QVariant number = value.toVariant();
        // A fraction such as 1.5 becomes a double variant and is refused, rather than being cut
        // down to 1.
        if (number.typeId() != QMetaType::LongLong)
            return false;
        out = number.toLongLong();
        return true;
    }
    if (type == QLatin1String("double")) {
        const auto d = decodeDouble(value);
        if (!d)
            return false;
        out = *d;
        return true;
    }
    if (type == QLatin1String("text") && value.isString()) {
        out = value.toString();
        return true;
    }
    if (type == QLatin1String("texts") && value.isArray()) {
        // Built in a local list and assigned at the end: one element of the wrong kind refuses the
        // whole entry, and `out` must not be left half filled.
        QStringList list;
        for (const QJsonValue &element : value.toArray()) {
            if (!element.isString())
                return false;
            list.append(element.toString());
        }
        out = list;
        return true;
    }
    if (type == QLatin1String("numbers") && value.isObject()) {
        UserDefaults::NumberMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto number = decodeDouble(it.value());
            if (!number)
                return false;
            map.insert(it.key(), *number);
        }
        out = map;
        return true;
    }
    if (type == QLatin1String("bytes") && value.isString()) {
        // The strict option matters: by default Qt skips characters that are not base64, and a
        // damaged entry would decode to different bytes instead of being refused.
        const auto decoded
            = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        out = *decoded;
        return true;
    }
    // Reached by an unknown tag and by a known tag whose value has the wrong JSON kind, such as
    // "bool" with the number 1.
    return false;
}

} // namespace

UserDefaults::UserDefaults(const QString &suite, QObject *parent)
    : UserDefaults(suite, Folders::config(), parent)
{
}

UserDefaults::UserDefaults(const QString &suite, const QString &folder, QObject *parent)
    : QObject(parent)
    , m_path(QDir(folder).filePath(suite + QStringLiteral(".json")))
{
    // One timeout per burst of changes; the next change after it starts the timer again.
    m_timer.setSingleShot(true);
    m_timer.setInterval(defaultWriteDelay);
    connect(&m_timer, &QTimer::timeout, this, [this] { synchronize(); });
    // load() takes no lock, which is sound only here: during construction no other thread can be
    // using the store yet.
    load();
}

// Leaves m_path empty, which scheduleWrite() and synchronize() test to stay off the disk. The
// timer is never started by them, so its timeout is not connected.
UserDefaults::UserDefaults(MemoryOnly)
{
    m_timer.setSingleShot(true);
}

UserDefaults::~UserDefaults()
{
    // The last chance for changes still waiting on the timer, which goes away with the store.
    synchronize();
}

std::unique_ptr<UserDefaults> UserDefaults::inMemory()
{
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<UserDefaults>(new UserDefaults(MemoryOnly {}));
}

UserDefaults &UserDefaults::standard()
{
    // Never destroyed: other process-wide objects may still write settings while the program ends.
    // Pending changes are written when the application object goes.
    static UserDefaults *const instance = [] {
        auto *defaults = new UserDefaults(programSuite);
        // Qt runs post routines from the QCoreApplication destructor. They are plain function
        // pointers, so the lambda can capture nothing and reaches the store through standard().
        qAddPostRoutine([] { UserDefaults::standard().synchronize(); });
        return defaults;
    }();
    return *instance;
}

QString UserDefaults::filePath() const
{
    return m_path;
}

// Negative delays count as 0. This touches the timer directly and so has to be called on the
// store's thread.
void UserDefaults::setWriteDelay(int milliseconds)
{
    m_timer.setInterval(std::max(0, milliseconds));
}

// Returns a copy made under the lock, so the result stays valid when another thread changes or
// removes the key afterwards. A key whose entry could not be decoded reads as absent.
std::optional<UserDefaults::Value> UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

// The typed getters lock through value(); taking m_mutex here as well would deadlock, since
// std::mutex is not recursive. Nothing is converted: a key holding the integer 5 gives nullopt,
// not "5".
std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<QString>(*v))
        return std::get<QString>(*v);
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<QStringList>(*v))
        return std::get<QStringList>(*v);
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<QByteArray>(*v))
        return std::get<QByteArray>(*v);
    return std::nullopt;
}

std::optional<UserDefaults::NumberMap> UserDefaults::numberMap(const QString &key) const
{
    const auto v = value(key);
    if (v && std::holds_alternative<NumberMap>(*v))
        return std::get<NumberMap>(*v);
    return std::nullopt;
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(m_mutex);
    QStringList result = m_values.keys();
    // QHash returns its keys in no fixed order.
    result.sort();
    return result;
}

void UserDefaults::setValue(const QString &key, const Value &value)
{
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
        // The new value supersedes an undecodable entry of the same name, so that a key lives in
        // one of the two tables only.
        m_unreadable.remove(key);
        // Set without comparing, so assigning an equal value also leads to a file write.
        m_dirty = true;
    }
    scheduleWrite();
}

// An entry that could not be decoded counts as present, so removing its key takes it out of the
// file as well. Removing an unknown key leaves the store unmarked and schedules nothing.
void UserDefaults::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        const bool had = m_values.remove(key) > 0;
        const bool hadUnreadable = m_unreadable.remove(key) > 0;
        if (!had && !hadUnreadable)
            return;
        m_dirty = true;
    }
    scheduleWrite();
}

void UserDefaults::scheduleWrite()
{
    if (m_path.isEmpty())
        return;
    // The timer belongs to the store's thread; a write from elsewhere asks that thread to start it.
    // A running timer is left alone, so a steady stream of changes still reaches the disk in time.
    if (QThread::currentThread() == thread()) {
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        // With `this` as the context, the call runs in the store's thread and is dropped if the
        // store is destroyed first. Whether the timer is active is asked over there, because a
        // QTimer may only be handled from its own thread.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_timer.isActive())
                    m_timer.start();
            },
            Qt::QueuedConnection);
    }
}

bool UserDefaults::synchronize()
{
    // A QTimer cannot be stopped from another thread. Left running, it times out later, finds
    // m_dirty clear and does nothing.
    if (QThread::currentThread() == thread())
        m_timer.stop();
    // Held through the file write: a change made between writing and clearing m_dirty would
    // otherwise be marked as saved without being in the file. Other threads that read or write
    // settings wait meanwhile.
    std::lock_guard lock(m_mutex);
    if (m_path.isEmpty() || !m_dirty)
        return true;
    // m_dirty stays set after a failure, so the next change, an explicit call or the destructor
    // tries again.
    if (!writeFile())
        return false;
    m_dirty = false;
    return true;
}

QString UserDefaults::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

int UserDefaults::fileWriteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void UserDefaults::load()
{
    QFile file(m_path);
    // A missing file is the normal first start, not an error: nothing is logged and m_lastError
    // stays empty.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = file.errorString();
        // The file may still hold good settings, so writeFile() has to rename it instead of
        // writing over it with the nearly empty store of this run.
        m_preserveFile = true;
        qCWarning(lcDefaults) << "cannot read" << m_path << ":" << m_lastError;
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    const QJsonObject root = document.object();
    // Text can be valid JSON and still be refused: "[]" parses without error but is not an object,
    // and gets the "not a settings file" message.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || !root.value(QStringLiteral("values")).isObject()) {
        // Keep the bytes: the first write moves the unreadable file aside instead of replacing it.
        m_lastError = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("not a settings file");
        m_preserveFile = true;
        qCWarning(lcDefaults) << "unreadable settings file" << m_path << ":" << m_lastError;
        return;
    }
    const QJsonObject values = root.value(QStringLiteral("values")).toObject();
    // Entries are judged one by one, so a bad one does not cost the others. m_dirty stays false,
    // and loading alone never rewrites the file.
    for (auto it = values.begin(); it != values.end(); ++it) {
        Value decoded;
        if (decodeValue(it.value(), decoded))
            m_values.insert(it.key(), decoded);
        else
            m_unreadable.insert(it.key(), it.value());
    }
    if (!m_unreadable.isEmpty())
        qCWarning(lcDefaults) << "kept" << m_unreadable.size() << "unreadable entries of" << m_path;
}

// Call with m_mutex held, as synchronize() does: this reads both tables and sets the error and the
// counter without locking.
bool UserDefaults::writeFile()
{
    QJsonObject values;
    // The undecoded entries go in first, so that a current value would win if both tables held the
    // same key.
    for (auto it = m_unreadable.cbegin(); it != m_unreadable.cend(); ++it)
        values.insert(it.key(), it.value());
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        values.insert(it.key(), encodeValue(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("format"), fileFormat);
    root.insert(QStringLiteral("values"), values);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    const QFileInfo info(m_path);
    // QSaveFile does not create missing folders, and on a first run the config folder may not
    // exist.
    if (!Folders::makeFolders(info.absolutePath())) {
        m_lastError = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        qCWarning(lcDefaults) << m_lastError;
        return false;
    }
    if (m_preserveFile && QFile::exists(m_path)) {
        // The UTC time down to the millisecond keeps the names of successive files apart;
        // QFile::rename() refuses to replace an existing file.
        const QString aside = m_path + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        // When the rename fails the write is given up and m_preserveFile stays set, so the old
        // bytes are still there for the next attempt.
        if (!QFile::rename(m_path, aside)) {
            m_lastError = QStringLiteral("cannot move the unreadable file %1 aside").arg(m_path);
            qCWarning(lcDefaults) << m_lastError;
            return false;
        }
        qCWarning(lcDefaults) << "moved the unreadable settings file to" << aside;
    }
    // Cleared once the old file is out of the way; left set, it would make each later write move a
    // good file aside.
    m_preserveFile = false;

    // Written to a temporary file and renamed over the old one: a reader sees the old file or the new
    // one, never a part of either.
    // Owner-only, whatever mode an older file had: the settings name the accounts and their servers.
    QSaveFile file(m_path);
    // The order of the tests is the order of the work: the mode is narrowed while the temporary
    // file is still empty, then the bytes go in, and commit() renames last. A failure before that
    // leaves the old file in place, because QSaveFile discards what was not committed.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        m_lastError = file.errorString();
        qCWarning(lcDefaults) << "cannot write" << m_path << ":" << m_lastError;
        return false;
    }
    ++m_writes;
    // Also clears an error that load() recorded, since the file on disk is now a readable one.
    m_lastError.clear();
    return true;
}

} // namespace ostrel
