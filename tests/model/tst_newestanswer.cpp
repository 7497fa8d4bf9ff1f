// Loads that replace a list of the model overlap and answer in any order: an older load that finishes
// after a newer one leaves the newer answer in place. The sources here hold every answer until the
// test lets it go, in the order the test picks; each answer is what the source held when asked.
#include "ModelTestSupport.h"
#include "TestMain.h"

#include "rules/JunkList.h"

using namespace ostrel;
using namespace ostrel::modeltest;

namespace {

// Calls that wait, once holding is on, until the test lets each go on.
class Holds {
public:
    bool holding = false;

    QCoro::Task<> wait()
    {
        if (!holding)
            co_return;
        auto gate = std::make_shared<Gate>();
        gate->isOpen = false;
        m_gates.append(gate);
        co_await gate->pass();
    }
    qsizetype held() const { return m_gates.size(); }
    // Lets the call held `index`-th (from 0) go on.
    void release(qsizetype index) { m_gates.at(index)->open(); }

private:
    QList<std::shared_ptr<Gate>> m_gates;
};

class HeldDirectory final : public LocalDirectory {
public:
    using LocalDirectory::LocalDirectory;
    Holds holds;
    QList<MailContact> contactsHeld;
    QList<MailCalendar> calendarsHeld;
    QList<CalendarEvent> eventsHeld;

    QCoro::Task<QList<MailContact>> contacts() override
    {
        const QList<MailContact> answer = contactsHeld;
        co_await holds.wait();
        co_return answer;
    }
    QCoro::Task<QList<MailCalendar>> calendars() override
    {
        const QList<MailCalendar> answer = calendarsHeld;
        co_await holds.wait();
        co_return answer;
    }
    QCoro::Task<QList<CalendarEvent>> events(QDateTime from, QDateTime to, std::optional<QStringList>) override
    {
        QList<CalendarEvent> answer;
        for (const CalendarEvent &event : std::as_const(eventsHeld))
            if (event.start < to && event.end > from)
                answer.append(event);
        co_await holds.wait();
        co_return answer;
    }
};

class HeldBackend final : public MemoryBackend {
public:
    Holds holds;

    QCoro::Task<QList<Mailbox>> listMailboxes(std::stop_token) override
    {
        const QList<Mailbox> answer = serverMailboxes;
        co_await holds.wait();
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> rulesScript(std::stop_token) override
    {
        const std::optional<QString> answer = script;
        co_await holds.wait();
        co_return answer;
    }
};

CalendarEvent heldEvent(const QString &id, const QDateTime &start)
{
    return CalendarEvent(
        id, QStringLiteral("cal"), id, QString(), QString(), start, start.addSecs(3600), false, std::nullopt, {});
}

QStringList eventIdsOf(const QList<CalendarEvent> &events)
{
    QStringList result;
    for (const CalendarEvent &each : events)
        result << each.id;
    return result;
}

MailCalendar heldCalendar(const QString &id)
{
    MailCalendar made;
    made.id = id;
    return made;
}

// One model over a held directory and one account whose back end holds its answers; started, with
// reminders and polling off so that nothing but the test's own loads asks the sources.
struct HeldRig {
    ModelFixture fixture;
    HeldDirectory directory { *fixture.defaults, *fixture.log, fixture.clock };
    std::shared_ptr<HeldBackend> backend = std::make_shared<HeldBackend>();
    MailModel *model = nullptr;
    std::shared_ptr<MailAccount> account;

    explicit HeldRig(const std::function<void(HeldRig &)> &before = {})
    {
        fixture.localDirectory = &directory;
        fixture.preferences.setEventReminders(false);
        fixture.preferences.setCheckInterval(MailCheckInterval::manually);
        const AccountCredentials credentials = jmapCredentials(QStringLiteral("a"));
        backend->serverMailboxes = { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), "inbox") };
        fixture.backends[credentials.id] = backend;
        fixture.saveAccounts({ credentials });
        if (before)
            before(*this);
        model = &fixture.make();
        run(model->start());
        account = model->accounts().first();
        settleList(*model);
    }
};

} // namespace

class NewestAnswerTest : public QObject {
    Q_OBJECT

private slots:
    // The first load of start-up (this month) answers after the range the user went to: the events
    // stay those of the newer range, and the load still under way keeps isLoadingEvents up.
    void olderEventLoadFinishingLastLeavesTheNewerRange()
    {
        HeldRig rig([](HeldRig &r) {
            r.fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
            r.directory.calendarsHeld = { heldCalendar(QStringLiteral("cal")) };
            r.directory.eventsHeld = { heldEvent(QStringLiteral("january"), utc(2026, 1, 20, 9)),
                heldEvent(QStringLiteral("march"), utc(2026, 3, 20, 9)) };
        });
        MailModel &model = *rig.model;
        run(model.loadCalendars());
        Holds &holds = rig.directory.holds;
        holds.holding = true;
        const qsizetype first = holds.held();

        const auto january = std::pair(utc(2026, 1, 1), utc(2026, 2, 1));
        const auto march = std::pair(utc(2026, 3, 1), utc(2026, 4, 1));
        QCoro::Task<> older = model.loadEvents(january.first, january.second);
        QCoro::Task<> newer = model.loadEvents(march.first, march.second);
        QCOMPARE(holds.held(), first + 2);
        QVERIFY(model.isLoadingEvents());

        holds.release(first + 1);
        run(std::move(newer));
        QCOMPARE(eventIdsOf(model.events()), QStringList { "march" });
        QVERIFY(model.isLoadingEvents()); // the older one still runs

        holds.release(first);
        run(std::move(older));
        QCOMPARE(eventIdsOf(model.events()), QStringList { "march" });
        QCOMPARE(model.loadedEventRange(), std::optional(march));
        QVERIFY(!model.isLoadingEvents());

        // In the order asked, each answer shows in turn: whoever awaited the older load finds its
        // events, though a newer load is still under way.
        older = model.loadEvents(january.first, january.second);
        newer = model.loadEvents(march.first, march.second);
        holds.release(first + 2);
        run(std::move(older));
        QCOMPARE(eventIdsOf(model.events()), QStringList { "january" });
        holds.release(first + 3);
        run(std::move(newer));
        QCOMPARE(eventIdsOf(model.events()), QStringList { "march" });
    }

    // Every other list a load replaces: the older load is asked first and answers last, with what the
    // source held before the newer one was asked.
    void olderAnswerArrivingLastIsDropped_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("calendars") << QStringLiteral("calendars");
        QTest::newRow("contacts on this computer") << QStringLiteral("contacts");
        QTest::newRow("mailboxes") << QStringLiteral("mailboxes");
        QTest::newRow("junk lists") << QStringLiteral("junk");
    }
    void olderAnswerArrivingLastIsDropped()
    {
        QFETCH(QString, list);
        HeldRig rig([&](HeldRig &r) {
            if (list == u"contacts")
                r.fixture.preferences.setContactsSource(PersonalDataSource::mac);
            if (list == u"calendars")
                r.fixture.preferences.setCalendarsSource(PersonalDataSource::mac);
            r.backend->rulesSupported = true;
        });
        MailModel &model = *rig.model;
        const QString tag = QStringLiteral("gen");
        // What the source answers from now on (generation 1 or 2), one load of the list, and which
        // generation the list shows (0: neither).
        std::function<void(int)> serve;
        std::function<QCoro::Task<>()> load;
        std::function<int()> shown;
        Holds *holds = &rig.backend->holds;
        const auto generation = [&](const QStringList &names) {
            return names.contains(tag + QStringLiteral("2")) ? 2 : names.contains(tag + QStringLiteral("1")) ? 1 : 0;
        };
        if (list == u"calendars") {
            holds = &rig.directory.holds;
            serve = [&](int g) { rig.directory.calendarsHeld = { heldCalendar(tag + QString::number(g)) }; };
            load = [&] { return model.loadCalendars(); };
            shown = [&] {
                QStringList names;
                for (const MailCalendar &each : model.calendars())
                    names << each.id;
                return generation(names);
            };
        } else if (list == u"contacts") {
            holds = &rig.directory.holds;
            serve = [&](int g) {
                rig.directory.contactsHeld = { MailContact(
                    tag + QString::number(g), QStringLiteral("Someone"), QStringLiteral("someone@example.com")) };
            };
            load = [&] { return model.reloadPersonalData(); };
            shown = [&] { return generation(ids(model.macContacts())); };
        } else if (list == u"mailboxes") {
            serve = [&](int g) {
                rig.backend->serverMailboxes = { mailbox(QStringLiteral("in"), QStringLiteral("Inbox"), "inbox"),
                    mailbox(tag + QString::number(g), QStringLiteral("Projects")) };
            };
            load = [&] { return model.syncMailboxes(rig.account, false); };
            // The account's list and the cache both.
            shown = [&] {
                const int cached = generation(ids(run(model.store()->mailboxes(uuidText(rig.account->id())))));
                const int listed = generation(ids(rig.account->mailboxes()));
                return cached == listed ? listed : -1;
            };
        } else {
            serve = [&](int g) {
                RuleDocument document;
                JunkList::put(document,
                    JunkList::build(JunkRuleRole::blocked,
                        { tag + QString::number(g) + QStringLiteral("@example.com") }, QStringLiteral("Junk"), false,
                        std::nullopt),
                    JunkRuleRole::blocked);
                rig.backend->script = document.render();
            };
            load = [&]() -> QCoro::Task<> { co_await model.refreshJunkLists(rig.account->id()); };
            shown = [&] {
                const auto blocked = [&](int g) {
                    const auto membership
                        = model.junkMembership(tag + QString::number(g) + QStringLiteral("@example.com"));
                    return membership && membership->blocked;
                };
                return blocked(2) ? 2 : blocked(1) ? 1 : 0;
            };
        }

        holds->holding = true;
        const qsizetype first = holds->held();
        serve(1);
        QCoro::Task<> older = load();
        QCOMPARE(holds->held(), first + 1);
        serve(2);
        QCoro::Task<> newer = load();
        QCOMPARE(holds->held(), first + 2);

        holds->release(first + 1);
        run(std::move(newer));
        QCOMPARE(shown(), 2);
        holds->release(first);
        run(std::move(older));
        QCOMPARE(shown(), 2);
    }
};

OSTREL_TEST_GUILESS_MAIN(NewestAnswerTest)
#include "tst_newestanswer.moc"
