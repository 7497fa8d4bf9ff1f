#pragma once
// Everything the model reaches outside itself, handed in when it is made, so that a test builds the
// whole model over stand-ins (settings and accounts in memory, a cache in a temporary folder, scripted
// back ends, a manual clock) and the program over the real services. An empty member means the
// program's own service, as each line says.

#include "model/MailAccount.h"

#include <QCoroTask>
#include <functional>
#include <memory>

namespace ostrel {

class AppActivity;
struct DueReminder;
class Clock;
class DockBadge;
class LocalDirectory;
class MailLog;
class MailStore;
class NotificationPresenter;
class Preferences;
class PushConnection;
class SoundPlayer;
class UserDefaults;

struct MailModelServices {
    // The settings; none: Preferences::shared().
    Preferences *preferences = nullptr;
    // Where the account list is kept (passwords go to the Keychain's store); none:
    // AccountList::sharedDefaults().
    UserDefaults *accountDefaults = nullptr;
    // Opens the cache; none: MailStore::open() at MailStore::defaultURL().
    std::function<QCoro::Task<std::unique_ptr<MailStore>>()> openStore;
    // The back end of an account's settings; none: MailAccount::makeBackend.
    MailAccount::BackendFactory makeBackend;
    // A new, idle push connection for an account; none: PushConnection::create over the clock and log.
    std::function<std::shared_ptr<PushConnection>()> makePush;
    // Time for polling and dates; none: Clock::system().
    Clock *clock = nullptr;
    // none: MailLog::shared().
    MailLog *log = nullptr;
    // none: the activity of the process, AppActivity::shared().
    AppActivity *activity = nullptr;
    // The unread badge; none: no badge is shown.
    DockBadge *badge = nullptr;
    // New-mail banners; none: no banners.
    NotificationPresenter *notifications = nullptr;
    // Arrival sounds; none: silence.
    SoundPlayer *sounds = nullptr;
    // The computer's own contacts and calendars; none: LocalDirectory::shared().
    LocalDirectory *localDirectory = nullptr;
    // Where the reminder scheduler keeps dismissed and snoozed reminders; none: UserDefaults::standard().
    UserDefaults *reminderDefaults = nullptr;

    // Hands a reminder from a server's calendar alert elsewhere (tests record it); none: the model's own
    // reminder scheduler raises it.
    std::function<void(const DueReminder &)> raiseReminder;
};

} // namespace ostrel
