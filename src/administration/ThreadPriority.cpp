/*
 * Raises a thread's scheduling priority for a running section and keeps track of real-time threads
 * that overran their budget. RaiseThreadPriority works through an IThreadScheduler and an optional
 * IRealtimeKit, taking the first of four ways that succeeds. Before any real-time attempt,
 * LimitRealtimeTime sets RLIMIT_RTTIME and installs, once per process, a SIGXCPU handler. That
 * handler drops the overrunning thread to SCHED_OTHER and records its kernel id in a fixed array
 * of atomics, which BudgetDropCount, ThreadsDroppedByBudget and ForgetBudgetDrops read and clear.
 * TTimingThreadPriority runs its request on the thread itself and stores the grant under a mutex.
 * Off Linux, every scheduler call fails or answers zero or empty.
 */
#include "ThreadPriority.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

#ifdef __linux__
// A real-time thread that ran past its soft budget without blocking: back to the ordinary policy, so that it can
// neither starve the machine nor reach the hard limit, whose signal would end the program.
// The threads the handler dropped, told to the section that ran them; only atomics, as a signal handler may.
constexpr int KeptDrops = 16;
// A slot holding 0 has not been written since the last clear; only the first KeptDrops drops keep
// an id, while dropCount goes on counting past them.
std::atomic<std::uint64_t> droppedThreads[KeptDrops];
std::atomic<int> dropCount{0};

// Runs on the thread that received SIGXCPU, so both sched_setscheduler with 0 and gettid name that
// thread; errno is saved and put back so the interrupted code never sees it changed.
void onRealtimeBudgetSpent(int)
{
    const int savedErrno = errno;
    sched_param normal{};
    ::sched_setscheduler(0, SCHED_OTHER, &normal); // the calling thread; async-signal-safe
    // fetch_add gives each drop its own slot even when two threads overrun at once; the
    // seventeenth drop gets index 16 and is counted but not stored.
    const int index = dropCount.fetch_add(1);
    if (index < KeptDrops)
        droppedThreads[index].store(std::uint64_t(::syscall(SYS_gettid)));
    errno = savedErrno;
}

void watchRealtimeBudget()
{
    // The function-local static installs the handler only on the first call, however often a
    // budget is set; SA_RESTART makes interrupted system calls resume rather than fail with EINTR.
    static const bool installed = [] {
        struct sigaction action
        {
        };
        action.sa_handler = onRealtimeBudgetSpent;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return ::sigaction(SIGXCPU, &action, nullptr) == 0;
    }();
    (void)installed;
}
#endif

} // namespace

int BudgetDropCount()
{
#ifdef __linux__
    return dropCount.load();
#else
    return 0;
#endif
}

std::vector<std::uint64_t> ThreadsDroppedByBudget()
{
    std::vector<std::uint64_t> threads;
#ifdef __linux__
    // The count is read once and capped at the array size; a slot still 0, counted but not yet
    // stored by the handler, is skipped.
    const int count = std::min(dropCount.load(), KeptDrops);
    for (int i = 0; i < count; ++i)
        if (const std::uint64_t thread = droppedThreads[i].load())
            threads.push_back(thread);
#endif
    return threads;
}

void ForgetBudgetDrops()
{
#ifdef __linux__
    // Zeroed slots are skipped by ThreadsDroppedByBudget until a new drop writes them.
    for (auto &thread : droppedThreads)
        thread.store(0);
    dropCount.store(0);
#endif
}

void TTimingThreadPriority::Lift(const char *threadName)
{
    PrepareTimingThread(threadName);
    // The request runs before the lock is taken, so a slow request never makes Grant wait; with no
    // request the grant is Normal.
    const TPriorityGrant grant = m_request ? m_request(CurrentThreadId()) : TPriorityGrant{};
    std::lock_guard lock(m_mutex);
    m_grant = grant;
}

TPriorityGrant TTimingThreadPriority::Grant() const
{
    std::lock_guard lock(m_mutex);
    return m_grant;
}

QString TPriorityGrant::Text() const
{
    switch (Kind) {
    case TKind::Realtime:
        // For example, "realtime 10 (direct)" or "nice -11 (RealtimeKit)".
        return u"realtime %1 (%2)"_s.arg(Level).arg(Source);
    case TKind::Nice:
        return u"nice %1 (%2)"_s.arg(Level).arg(Source);
    case TKind::Normal:
        break;
    }
    return u"normal"_s;
}

#ifdef __linux__
bool TSystemThreadScheduler::SetRealtime(std::uint64_t thread, int priority)
{
    sched_param parameter{};
    parameter.sched_priority = priority;
    // The kernel thread id stands in for the pid, so only that thread changes; SCHED_RESET_ON_FORK
    // makes children it forks start under the ordinary policy.
    return ::sched_setscheduler(pid_t(thread), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter) == 0;
}

bool TSystemThreadScheduler::SetNormal(std::uint64_t thread, int nice)
{
    sched_param parameter{};
    if (::sched_setscheduler(pid_t(thread), SCHED_OTHER, &parameter) != 0)
        return false;
    return ::setpriority(PRIO_PROCESS, id_t(thread), nice) == 0; // on Linux, the thread alone
}

int TSystemThreadScheduler::Nice(std::uint64_t thread)
{
    // getpriority may legitimately return -1, so errno is cleared first and checked after; on
    // failure the nice is taken as 0.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(thread));
    return errno == 0 ? nice : 0;
}

int TSystemThreadScheduler::BestNiceAllowed()
{
    rlimit limit{};
    // A failed query or an unlimited limit both answer -20. Worked example of the formula below: a
    // limit of 31 gives 20 - 31 = -11; a limit of 0 gives 20, clamped to 19.
    if (::getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -20;
    // The limit is given as 20 - nice.
    return std::clamp(20 - int(limit.rlim_cur), -20, 19);
}

bool TSystemThreadScheduler::LimitRealtimeTime(std::int64_t microseconds)
{
    rlimit limit{};
    // With the default 200000 µs, SIGXCPU comes after 100 ms of real-time processor time without
    // blocking, well before the hard 200 ms limit. The handler is installed only after the limit
    // is set.
    limit.rlim_max = rlim_t(microseconds);
    limit.rlim_cur = rlim_t(microseconds / 2);
    if (::setrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    watchRealtimeBudget();
    return true;
}

std::uint64_t CurrentThreadId()
{
    return std::uint64_t(::syscall(SYS_gettid));
}

void PrepareTimingThread(const char *name)
{
    ::pthread_setname_np(::pthread_self(), name);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::vector<std::uint64_t> ThreadsNamed(std::string_view name)
{
    std::vector<std::uint64_t> threads;
    std::error_code error;
    // The error_code overload leaves the loop empty when the directory cannot be opened. Each
    // entry is one thread, whose name is the first line of its comm file and whose id is the
    // directory's name.
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        if (!std::getline(comm, threadName) || threadName != name)
            continue;
        const std::string id = task.path().filename().string();
        threads.push_back(std::strtoull(id.c_str(), nullptr, 10));
    }
    return threads;
}
#else
bool TSystemThreadScheduler::SetRealtime(std::uint64_t, int)
{
    return false;
}
bool TSystemThreadScheduler::SetNormal(std::uint64_t, int)
{
    return false;
}
int TSystemThreadScheduler::Nice(std::uint64_t)
{
    return 0;
}
int TSystemThreadScheduler::BestNiceAllowed()
{
    return 0;
}
bool TSystemThreadScheduler::LimitRealtimeTime(std::int64_t)
{
    return false;
}
std::uint64_t CurrentThreadId()
{
    return 0;
}
void PrepareTimingThread(const char *) {}
std::vector<std::uint64_t> ThreadsNamed(std::string_view)
{
    return {};
}
#endif

TPriorityGrant RaiseThreadPriority(std::uint64_t thread, IThreadScheduler &scheduler, IRealtimeKit *kit, int wanted)
{
    using TKind = TPriorityGrant::TKind;
    // The budget first: a thread must never run real-time without one.
    if (scheduler.LimitRealtimeTime(DefaultRealtimeBudgetUs) && scheduler.SetRealtime(thread, wanted))
        return {TKind::Realtime, wanted, u"direct"_s};
    // Real-time through the kit is tried only when it reports a positive top priority and budget;
    // the priority is capped, so wanted 10 with a top of 5 asks for 5.
    if (kit) {
        const std::optional<int> highest = kit->MaxRealtimePriority();
        const std::optional<std::int64_t> budget = kit->RTTimeUSecMax();
        // Within both RealtimeKit's budget and the one set above (a hard limit is never raised again).
        if (highest && *highest > 0 && budget && *budget > 0 &&
            scheduler.LimitRealtimeTime(std::min(*budget, DefaultRealtimeBudgetUs))) {
            const int priority = std::min(wanted, *highest);
            if (kit->MakeThreadRealtime(thread, std::uint32_t(priority)))
                return {TKind::Realtime, priority, u"RealtimeKit"_s};
        }
        const std::optional<int> lowestNice = kit->MinNiceLevel();
        // A nice value is taken only when it is lower than the thread's current one, so a grant
        // never worsens the thread.
        if (lowestNice && *lowestNice < scheduler.Nice(thread) && kit->MakeThreadHighPriority(thread, *lowestNice))
            return {TKind::Nice, *lowestNice, u"RealtimeKit"_s};
    }
    const int best = scheduler.BestNiceAllowed();
    // For example, best -11 with a current 0 sets -11; best 0 with a current 0 grants nothing and
    // returns Normal.
    if (best < scheduler.Nice(thread) && scheduler.SetNormal(thread, best))
        return {TKind::Nice, best, u"direct"_s};
    return {};
}

void RestoreThreadPriority(std::uint64_t thread, IThreadScheduler &scheduler, int nice)
{
    scheduler.SetNormal(thread, nice);
}

} // namespace vigix
