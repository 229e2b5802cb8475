/*
 * Tests RaiseThreadPriority and RestoreThreadPriority against two fakes. FakeScheduler stands for
 * what the system allows a thread; FakeKit stands for RealtimeKit. Each fake logs every call as a
 * string, so the tests can compare the order of calls as well as the grant returned. The
 * data-driven test walks the fallback order: direct real-time, RealtimeKit real-time, RealtimeKit
 * nice, direct nice, then normal. The last test uses the real scheduler and a spinning thread to
 * check that a real-time thread which overruns its budget drops to the normal policy and that the
 * drop is recorded.
 */
#include "ThreadPriority.h"

#include <QStringList>
#include <QTest>

#include <chrono>
#include <optional>
#include <thread>

#include <sched.h>

using namespace vigix;
using namespace Qt::StringLiterals;

namespace {

// The system as a table of what it allows, logging every change asked of it.
class FakeScheduler : public IThreadScheduler
{
public:
    // Logs the request and succeeds or fails by realtimeAllowed alone; the priority asked for is
    // not checked.
    bool SetRealtime(std::uint64_t thread, int priority) override
    {
        log << u"realtime %1 %2"_s.arg(thread).arg(priority);
        return realtimeAllowed;
    }
    // A lower nice is a higher priority, so anything below bestNice is refused; with bestNice -5,
    // asking -11 fails and -5 succeeds. An accepted level is stored so that Nice reports it.
    bool SetNormal(std::uint64_t thread, int nice) override
    {
        log << u"normal %1 %2"_s.arg(thread).arg(nice);
        if (nice < bestNice)
            return false;
        currentNice = nice;
        return true;
    }
    int Nice(std::uint64_t) override { return currentNice; }
    int BestNiceAllowed() override { return bestNice; }
    // Always succeeds; its log entry lets a test check that the budget is set before any real-time
    // request.
    bool LimitRealtimeTime(std::int64_t microseconds) override
    {
        log << u"budget %1"_s.arg(microseconds);
        return true;
    }

    bool realtimeAllowed = false;
    int bestNice = 0;
    // Starts at 0, the ordinary nice level, until SetNormal accepts another.
    int currentNice = 0;
    QStringList log;
};

class FakeKit : public IRealtimeKit
{
public:
    // An empty optional means RealtimeKit gives no value for this limit.
    std::optional<int> MaxRealtimePriority() override { return maxRealtime; }
    std::optional<int> MinNiceLevel() override { return minNice; }
    std::optional<std::int64_t> RTTimeUSecMax() override { return budget; }
    bool MakeThreadRealtime(std::uint64_t thread, std::uint32_t priority) override
    {
        log << u"kit realtime %1 %2"_s.arg(thread).arg(priority);
        return grantsRealtime;
    }
    bool MakeThreadHighPriority(std::uint64_t thread, std::int32_t nice) override
    {
        log << u"kit nice %1 %2"_s.arg(thread).arg(nice);
        return grantsNice;
    }

    // Defaults let the kit grant everything: real-time up to 20, nice down to -11, and a 200000 µs
    // budget.
    std::optional<int> maxRealtime = 20;
    std::optional<int> minNice = -11;
    std::optional<std::int64_t> budget = 200000;
    bool grantsRealtime = true;
    bool grantsNice = true;
    QStringList log;
};

} // namespace

class ThreadPriorityTest : public QObject
{
    Q_OBJECT

private slots:
    void raise_takesTheFirstWayThatWorks_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("withKit");
        QTest::addColumn<int>("kitMax");
        QTest::addColumn<bool>("kitRealtime");
        QTest::addColumn<bool>("kitNice");
        QTest::addColumn<int>("bestNice");
        QTest::addColumn<QString>("grant");
        QTest::addColumn<QStringList>("kitCalls");

        // When the system allows real-time directly, priority 10 is taken without calling the kit.
        QTest::newRow("root") << true << true << 20 << true << true << -20 << u"realtime 10 (direct)"_s
                              << QStringList();
        QTest::newRow("ordinary user, RealtimeKit")
            << false << true << 20 << true << true << 0 << u"realtime 10 (RealtimeKit)"_s
            << QStringList{u"kit realtime 77 10"_s};
        // The kit's maximum of 5 caps the requested priority of 10.
        QTest::newRow("RealtimeKit allows less")
            << false << true << 5 << true << true << 0 << u"realtime 5 (RealtimeKit)"_s
            << QStringList{u"kit realtime 77 5"_s};
        QTest::newRow("RealtimeKit gives nice only")
            << false << true << 20 << false << true << 0 << u"nice -11 (RealtimeKit)"_s
            << QStringList{u"kit realtime 77 10"_s, u"kit nice 77 -11"_s};
        // The kit refuses both requests, so nice falls back to the system's own limit of -5.
        QTest::newRow("RealtimeKit refuses, nice limit -5")
            << false << true << 20 << false << false << -5 << u"nice -5 (direct)"_s
            << QStringList{u"kit realtime 77 10"_s, u"kit nice 77 -11"_s};
        QTest::newRow("no RealtimeKit, nice limit -5")
            << false << false << 0 << false << false << -5 << u"nice -5 (direct)"_s << QStringList();
        // With bestNice 0 nothing better than the ordinary level is possible, and the grant reads
        // normal.
        QTest::newRow("nothing allowed") << false << false << 0 << false << false << 0 << u"normal"_s << QStringList();
    }

    void raise_takesTheFirstWayThatWorks()
    {
        QFETCH(bool, direct);
        QFETCH(bool, withKit);
        QFETCH(int, kitMax);
        QFETCH(bool, kitRealtime);
        QFETCH(bool, kitNice);
        QFETCH(int, bestNice);
        QFETCH(QString, grant);
        QFETCH(QStringList, kitCalls);
        FakeScheduler scheduler;
        scheduler.realtimeAllowed = direct;
        scheduler.bestNice = bestNice;
        FakeKit kit;
        kit.maxRealtime = kitMax;
        kit.grantsRealtime = kitRealtime;
        kit.grantsNice = kitNice;

        // Thread id 77 is arbitrary; a null kit pointer stands for no RealtimeKit.
        const TPriorityGrant granted = RaiseThreadPriority(77, scheduler, withKit ? &kit : nullptr);
        QCOMPARE(granted.Text(), grant);
        QCOMPARE(kit.log, kitCalls);
        // A real-time thread always has its budget first: RealtimeKit's own, within the program's.
        QCOMPARE(scheduler.log.first(), u"budget %1"_s.arg(DefaultRealtimeBudgetUs));
        // Whenever the kit was asked for real-time, its own 200000 µs budget must also have been
        // applied.
        if (kitCalls.contains(u"kit realtime 77 10"_s) || kitCalls.contains(u"kit realtime 77 5"_s))
            QVERIFY(scheduler.log.contains(u"budget 200000"_s));

        // Restoring with nice 0 must end with a normal request for the same thread.
        RestoreThreadPriority(77, scheduler, 0);
        QCOMPARE(scheduler.log.last(), u"normal 77 0"_s);
    }

    void raise_rtkitWithoutABudget_neverRealtime()
    {
        FakeScheduler scheduler;
        FakeKit kit;
        // A kit that reports no budget is never asked for real-time; it goes straight to the kit
        // nice request, because direct real-time is refused by the fake's default.
        kit.budget.reset();
        QCOMPARE(RaiseThreadPriority(77, scheduler, &kit).Text(), u"nice -11 (RealtimeKit)"_s);
        QCOMPARE(kit.log, QStringList{u"kit nice 77 -11"_s});
    }

    // A real-time thread that never blocks is dropped to the ordinary policy at half its budget, and the program
    // lives on. Needs a process that may lift a thread itself.
    void realtimeThread_overrunningItsBudget_dropsToNormal()
    {
        // The real scheduler, so this test depends on the process's actual rights.
        TSystemThreadScheduler system;
        int policyAfter = -1;
        bool lifted = false;
        std::uint64_t spinnerId = 0;
        // Clears drops left from earlier work so the count below starts at zero.
        ForgetBudgetDrops();
        std::thread spinner([&] {
            spinnerId = CurrentThreadId();
            // Only a real-time grant counts; a nice grant would never be dropped by the budget.
            lifted = RaiseThreadPriority(spinnerId, system, nullptr).Kind == TPriorityGrant::TKind::Realtime;
            if (!lifted)
                return;
            // Spins without a blocking call until the budget is spent (half of 200 ms of processor time); the
            // bound only keeps a broken watchdog from spinning for ever.
            const auto policy = [] { return ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; };
            // 20 s far exceeds the 100 ms at which the drop is expected.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The reset-on-fork flag is masked off so that the comparison with SCHED_FIFO sees the
            // bare policy.
            while (policy() == SCHED_FIFO && std::chrono::steady_clock::now() < giveUp) {
            }
            policyAfter = policy();
        });
        spinner.join();
        // QSKIP must run on the test thread, so the skip is decided only after join.
        if (!lifted)
            QSKIP("this process may not make a thread real-time itself");
        QCOMPARE(policyAfter, int(SCHED_OTHER));
        // The drop is told, with the thread, so that a test's timing can say which of its threads ran on
        // without priority.
        QCOMPARE(BudgetDropCount(), 1);
        QCOMPARE(ThreadsDroppedByBudget(), std::vector<std::uint64_t>{spinnerId});
        // Forgetting resets the count, which is verified next.
        ForgetBudgetDrops();
        QCOMPARE(BudgetDropCount(), 0);
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(ThreadPriorityTest)
#include "tst_threadpriority.moc"
