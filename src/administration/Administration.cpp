#include "Administration.h"

#include "Errors.h"
#include "ExplanationScript.h"
#include "Random.h"
#include "TestFile.h"
#include "TestStore.h"
#include "TimingSummary.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

using namespace script;

constexpr int StepLimit = 1000;
constexpr int PauseBeforeFirstRound = -20;
constexpr int TitleStep = 50;
constexpr int LastDemonstrationStep = 44;

QString text(const char16_t *literal)
{
    return QString::fromUtf16(literal);
}

} // namespace

const QString TAdministration::PressLeftPrompt = QString::fromUtf16(PressLeft);

TAdministration::TAdministration(IScreen &screen, ISoundChannel &sound, IMillisecondClock &clock, TTestFile &testFile,
                                 TTestFile &practiceFile, TRandom &random)
    : m_screen(screen), m_sound(sound), m_clock(clock), m_testFile(testFile), m_practiceFile(practiceFile),
      m_random(random)
{
}

void TAdministration::StartSection(int section)
{
    Section = section;
    Page = 0;
    Step = 0;
}

void TAdministration::Open()
{
    m_screen.ResetScreen();
    // Practice and test accept presses only from their title on: a press left enabled by an earlier section
    // would otherwise cut the demonstration short and start the rounds before the child has seen the title.
    if (Section == int(TSection::Practice) || Section == int(TSection::Test))
        ClickEnabled = false;
    if (Section == int(TSection::Practice)) {
        m_practiceFile.MakePracticeRounds(m_random);
        Round = 1;
    } else if (Section == int(TSection::Test)) {
        m_offeredNumber = m_testFile.Info.Kensabangou;
        m_testFile.MakeTestRounds(m_random);
        Round = 1;
        Timing.Reset();
        if (Journal)
            Journal->Begin(m_testFile.Info, Store ? Store->Folder() : QString());
    }
    m_stateCount = 0;
    m_marks = {};
    m_frameQueued = false;
    m_deferredCount = 0;
    m_onsetAwaitingFrame = false;
    OnsetFractionUs = 0;
    OnsetDisplayed = false;
    m_roundFrames = {};
    m_onsetTimed = false;
    m_roundToJournal = 0;
    TicksEnabled = true;
}

void TAdministration::Tick()
{
    if (!TicksEnabled)
        return;
    journalFinishedRound();
    m_marks = {};
    if (Page == 1 && Step >= 0)
        m_marks.Round = Round;
    switch (TSection(Section)) {
    case TSection::Explanation:
        ExplanationStep();
        break;
    case TSection::Practice:
        PracticeStep();
        break;
    case TSection::Test:
        TestStep();
        break;
    case TSection::None:
        break;
    }
}

void TAdministration::ExplanationStep()
{
    explanationPage();
    m_screen.SetStatusLine(u"  Page:%1  Step:%2"_s.arg(Page).arg(Step));
    if (Step < StepLimit)
        ++Step;
}

void TAdministration::explanationPage()
{
    if (Page < 0 || Page > LastExplanationPage)
        return;
    const TExplanationPage &page = ExplanationPages[Page];
    if (Step == 0) {
        m_screen.HideTarget();
        m_screen.HideVisualNoise();
        if (page.narration > 0)
            PlayNarration(page.narration);
        m_screen.SetGuides(text(page.guide1), text(page.guide2), QString());
        ClickEnabled = Page == 0;
    }
    if (Step == page.promptStep) {
        m_screen.SetGuides(text(page.guide1), text(page.guide2), text(page.prompt));
        ClickEnabled = true;
    }
    if (page.demo == TExplanationPage::Demo::None || Step < page.demoFrom)
        return;
    // One flash every 20 ticks, one tick long, the first one tick after the demonstration's start.
    const int sinceStart = Step - page.demoFrom;
    if (sinceStart % 20 == 1) {
        switch (page.demo) {
        case TExplanationPage::Demo::Circles:
            m_screen.ShowTarget(u"T"_s);
            break;
        case TExplanationPage::Demo::Crosses:
            m_screen.ShowTarget(u"N"_s);
            break;
        case TExplanationPage::Demo::Mixed: {
            m_screen.ShowTarget(int(m_random.RandomReal() * 2) == 0 ? u"T"_s : u"N"_s);
            const QString kind = int(m_random.RandomReal() * 2) == 0 ? u"A"_s : u"V"_s;
            const int number = int(m_random.RandomReal() * 8 + 1);
            PresentNoise(kind, number);
            break;
        }
        case TExplanationPage::Demo::None:
            break;
        }
    } else if (sinceStart % 20 == 2) {
        m_screen.HideTarget();
        if (page.demo == TExplanationPage::Demo::Mixed)
            m_screen.HideVisualNoise();
    }
}

void TAdministration::titleStep(const QString &title)
{
    if (Step == 0)
        m_screen.SetGuides(QString(), QString(), QString());
    if (Step <= LastDemonstrationStep) {
        // Nine circles, one every half second; the k-th after the first brings triangle k and tone k.
        if (Step % 5 == 0) {
            const int k = Step / 5;
            m_screen.ShowTarget(u"T"_s);
            PresentNoise(u"V"_s, k);
            PresentNoise(u"A"_s, k);
        } else if (Step % 5 == 1) {
            m_screen.HideTarget();
        } else if (Step % 5 == 2) {
            m_screen.HideVisualNoise();
        }
    }
    if (Step == TitleStep) {
        m_screen.SetGuides(QString(), title, PressLeftPrompt);
        ClickEnabled = true; // the title waits for a press without a time limit
    } else {
        ++Step;
    }
}

void TAdministration::roundsStep(TTestFile &file, int lastRound)
{
    const TRoundInfo &round = file.Rounds[Round];
    if (Step == 0) {
        // Taken again when the screen tells that the stimulus has been handed to the window system
        // (FrameShown); a screen that does not tell keeps this one, from before the drawing.
        OnsetTime = m_clock.Now();
        m_onsetAwaitingFrame = true;
        ResponseNo = 1;
        m_screen.ShowTarget(round.Target);
        PresentNoise(round.Noise, round.NoiseNo);
        m_marks.Onset = true;
    }
    if (Step == 1) {
        m_screen.HideTarget();
        m_marks.TargetHidden = true;
    }
    if (Step == 2) {
        m_screen.HideVisualNoise();
        m_marks.NoiseHidden = round.Noise == u"V" && round.NoiseNo >= 1 && round.NoiseNo <= 8;
    }
    // A round of Ticks t ends on its step t, and the next onset follows on the very next tick.
    if (Step >= round.Ticks) {
        // The round is final now: what Shift+Esc would store of it from here on.
        if (Journal && &file == &m_testFile)
            m_roundToJournal = Round;
        ++Round;
        Step = -1;
        if (Round == lastRound + 1)
            Page = 2;
    }
    ++Step;
}

void TAdministration::PracticeStep()
{
    switch (Page) {
    case 0:
        titleStep(u"練習セクション"_s);
        break;
    case 1:
        roundsStep(m_practiceFile, TTestFile::PracticeRounds);
        break;
    case 2:
        m_screen.SetGuides(QString(), QString(), PressLeftPrompt);
        break;
    case 3:
        if (Step == 0) {
            const int outcome = EvaluatePractice();
            showPracticeFeedback(outcome);
            if (outcome == 0)
                TicksEnabled = false; // passed: the praise stays until Shift+Esc
        }
        ++Step;
        if (Step == FeedbackTicks) {
            // Failed: the title again, without the demonstration, over a fresh schedule.
            m_practiceFile.MakePracticeRounds(m_random);
            Round = 1;
            Page = 0;
            Step = TitleStep;
        }
        break;
    default:
        break;
    }
    QString target, noise;
    if (Round >= 1 && Round <= TTestFile::MaxRounds) {
        target = m_practiceFile.Rounds[Round].Target;
        noise = m_practiceFile.Rounds[Round].Noise;
    }
    m_screen.SetStatusLine(u"  Round:%1  Target:%2  Noise:%3  Step:%4"_s.arg(Round).arg(target, noise).arg(Step));
}

void TAdministration::showPracticeFeedback(int outcome)
{
    const TPracticeFeedback &feedback = PracticeFeedback[outcome];
    PlayNarration(feedback.narration);
    m_screen.SetGuides(text(feedback.guide1), text(feedback.guide2), text(feedback.guide3));
}

int TAdministration::EvaluatePractice()
{
    m_practiceFile.RoundCount = TTestFile::PracticeRounds;
    m_practiceFile.Culc();
    const auto &all = m_practiceFile.CulcResult.Count[condT];
    constexpr int FailingCount = 3;
    if (all[E_COM] >= FailingCount)
        return 1;
    if (all[E_OMI] >= FailingCount)
        return 2;
    if (all[E_MUL] >= FailingCount)
        return 3;
    if (m_practiceFile.CulcResult.MeanRT[condT] >= 800.0)
        return 4;
    return 0;
}

void TAdministration::TestStep()
{
    switch (Page) {
    case 0:
        titleStep(u"検査セクション"_s);
        break;
    case 1:
        roundsStep(m_testFile, TTestFile::TestRounds);
        break;
    case 2:
        m_screen.SetGuides(QString(), u"これでけんさはおわりです"_s, u"[Shift]+[Esc]"_s);
        TicksEnabled = false;
        break;
    default:
        break;
    }
}

void TAdministration::FrameQueued()
{
    m_frameQueued = true;
    m_queuedOnset = std::exchange(m_onsetAwaitingFrame, false);
    m_queuedMarks = std::exchange(m_marks, {});
    // Takes effect when the display shows it; until then presses see the state before.
    rememberState(0);
    m_states[m_stateCount - 1].Queued = true;
}

void TAdministration::FrameShown(const TFrameTiming &frame)
{
    const bool displayed = frame.Paced && frame.Confirmed;
    // A frame the display timed took effect at its blank; otherwise when it was handed over, that is now.
    const std::uint32_t shown = frame.Paced ? static_cast<std::uint32_t>(frame.Ust / 1000) : m_clock.Now();
    bool onset = false;
    TTickMarks marks;
    if (std::exchange(m_frameQueued, false)) {
        onset = m_queuedOnset;
        marks = m_queuedMarks;
    } else {
        onset = std::exchange(m_onsetAwaitingFrame, false);
        marks = m_marks;
    }
    m_marks = {};
    if (onset) {
        OnsetTime = shown;
        OnsetFractionUs = displayed ? int(frame.Ust % 1000) : 0;
        OnsetDisplayed = displayed;
    }
    TPressState *queued = nullptr;
    for (int i = m_stateCount - 1; i >= 0 && !queued; --i)
        if (m_states[i].Queued)
            queued = &m_states[i];
    if (queued) {
        queued->Queued = false;
        queued->From = shown;
        if (onset) {
            queued->OnsetTime = OnsetTime;
            queued->OnsetFractionUs = OnsetFractionUs;
            queued->OnsetDisplayed = OnsetDisplayed;
        }
    } else {
        rememberState(shown);
    }
    if (Section == int(TSection::Test)) {
        if (frame.Paced)
            judgePacedFrame(frame, marks);
        else
            judgeFrame(frame, marks);
    }
    applyDeferredPresses();
}

void TAdministration::FrameNotTold()
{
    if (!m_frameQueued)
        return;
    TFrameTiming frame;
    frame.Timed = true;
    frame.Paced = true;
    frame.Confirmed = false;
    frame.Ust = std::uint64_t(m_clock.Now()) * 1000;
    frame.ShownMs = double(m_clock.Now());
    FrameShown(frame);
}

void TAdministration::judgeFrame(const TFrameTiming &frame, const TTickMarks &marks)
{
    const int round = marks.Round;
    if (round == 0)
        return;
    if (!frame.Timed) {
        m_onsetTimed = false;
        return;
    }
    const auto exposureOff = [&](int ticks) {
        return std::abs(frame.ShownMs - m_onsetShownMs - ticks * TickPeriodMs) > ExposureToleranceMs;
    };
    bool disturbed = frame.Slipped;
    if (marks.Onset) {
        m_onsetShownMs = frame.ShownMs;
        m_onsetTimed = true;
        disturbed = disturbed || frame.LateMs > LateOnsetMs;
    }
    if (marks.TargetHidden && m_onsetTimed)
        disturbed = disturbed || exposureOff(1);
    if (marks.NoiseHidden && m_onsetTimed)
        disturbed = disturbed || exposureOff(2);
    if (disturbed)
        Timing.AddDisturbedRound(round);
}

void TAdministration::judgePacedFrame(const TFrameTiming &frame, const TTickMarks &marks)
{
    const int round = marks.Round;
    if (round == 0)
        return;
    // A frame later than asked, or one the display did not tell, disturbs its round; so does a stimulus up for
    // any other number of frames than its ticks'.
    bool disturbed = frame.Slipped || !frame.Confirmed;
    if (marks.Onset) {
        m_roundFrames = {};
        m_roundFrames.Round = round;
        m_roundFrames.OnsetUst = frame.Confirmed ? frame.Ust : 0;
        m_roundFrames.OnsetMsc = frame.Msc;
        m_roundFrames.Missed = frame.Slipped;
        m_onsetTimed = frame.Confirmed;
        Timing.SetRoundFrames(m_roundFrames);
    }
    const auto framesUp = [&] { return frame.Msc - m_roundFrames.OnsetMsc; };
    if (marks.TargetHidden && m_onsetTimed && m_roundFrames.Round == round) {
        m_roundFrames.Frames = int(framesUp());
        Timing.SetRoundFrames(m_roundFrames);
        disturbed = disturbed || m_roundFrames.Frames != FramesPerTick;
    }
    if (marks.NoiseHidden && m_onsetTimed && m_roundFrames.Round == round)
        disturbed = disturbed || framesUp() != std::uint64_t(2 * FramesPerTick);
    if (disturbed)
        Timing.AddDisturbedRound(round);
}

void TAdministration::rememberState(std::uint32_t from)
{
    if (m_stateCount == int(m_states.size())) {
        std::move(m_states.begin() + 1, m_states.end(), m_states.begin());
        --m_stateCount;
    }
    m_states[m_stateCount++] = {from, Page, Step, Round, OnsetTime, OnsetFractionUs, OnsetDisplayed, false};
}

TAdministration::TPressState TAdministration::stateAt(std::uint32_t time) const
{
    // Compared on the wrapping clock: a state is in effect at `time` when it began at most 2^31 ms before.
    const auto since = [time](const TPressState &state) { return static_cast<std::int32_t>(time - state.From); };
    const TPressState now{time, Page, Step, Round, OnsetTime, OnsetFractionUs, OnsetDisplayed, false};
    // A frame still on its way to the display is not what the press saw.
    int last = m_stateCount - 1;
    while (last >= 0 && m_states[last].Queued)
        --last;
    // Made after the last change: what is on the screen now (also when no frame has been reported).
    if (last < 0)
        return now;
    if (since(m_states[last]) >= 0)
        return last == m_stateCount - 1 ? now : m_states[last];
    for (int i = last - 1; i >= 0; --i)
        if (!m_states[i].Queued && since(m_states[i]) >= 0)
            return m_states[i];
    return m_states[0];
}

void TAdministration::journalFinishedRound()
{
    if (const int round = std::exchange(m_roundToJournal, 0); round > 0 && Journal)
        Journal->RoundCompleted(round, m_testFile.Rounds[round]);
}

void TAdministration::lblClickAreaMouseDown(TMouseButton button, std::optional<std::uint32_t> madeAt)
{
    if (!ClickEnabled)
        return;
    if (Section == int(TSection::Explanation)) {
        if (Page <= LastExplanationPage) {
            Step = 0;
            ++Page;
        }
        return;
    }
    if (Section != int(TSection::Practice) && Section != int(TSection::Test))
        return;
    // The press's own time where the window system gave one on this clock: recent, and not in the future
    // (compared on the wrapping clock); otherwise the time it is handled.
    const std::uint32_t handled = m_clock.Now();
    std::uint32_t pressTime = handled;
    if (madeAt && handled - *madeAt <= MaxEventAgeMs) {
        pressTime = *madeAt;
        if (Section == int(TSection::Test))
            Timing.AddEventTimedPress(handled - *madeAt);
    }
    // A frame on its way to the display: whether the press was made before its blank or after is known only
    // when the display tells the blank's time. Until then (a frame at most) the press waits.
    if (m_frameQueued && m_deferredCount < int(m_deferredPresses.size())) {
        m_deferredPresses[std::size_t(m_deferredCount++)] = {button, pressTime};
        return;
    }
    pressMade(button, pressTime, handled);
}

void TAdministration::applyDeferredPresses()
{
    const int count = std::exchange(m_deferredCount, 0);
    // What a press changes (a page) it changes now, after the states already remembered.
    const std::uint32_t now = m_clock.Now();
    for (int i = 0; i < count; ++i) {
        const TDeferredPress &press = m_deferredPresses[std::size_t(i)];
        pressMade(press.Button, press.Time, now);
    }
}

void TAdministration::pressMade(TMouseButton button, std::uint32_t pressTime, std::uint32_t handled)
{
    TTestFile &file = Section == int(TSection::Practice) ? m_practiceFile : m_testFile;
    // The press that leaves the title is never recorded: it sets Step to the pause before the first round.
    if (Page == 0) {
        m_screen.SetGuides(QString(), QString(), QString());
        Step = PauseBeforeFirstRound;
        Page = 1;
        rememberState(handled);
        return;
    }
    // Judged by what was on the screen when the press was made: a press made before a frame but handled
    // after it belongs to the step before, never to the round the frame began.
    const TPressState state = stateAt(pressTime);
    if (state.Page == 1 && state.Step >= 1)
        recordPress(file, button, state, pressTime);
    if (Page == 2 && state.Page == 2 && Section == int(TSection::Practice)) {
        Step = 0;
        Page = 3;
        rememberState(handled);
    }
}

void TAdministration::recordPress(TTestFile &file, TMouseButton button, const TPressState &state,
                                  std::uint32_t pressTime)
{
    // Unsigned 32-bit subtraction, as the millisecond clock wraps.
    int reactionTime = static_cast<int>(pressTime - state.OnsetTime);
    if (state.OnsetDisplayed) {
        // The display timed the onset to the µs, the press is a whole millisecond: taken at the middle of its
        // millisecond, less the onset's part of one, and rounded once.
        const std::int64_t us =
            std::int64_t(static_cast<std::int32_t>(pressTime - state.OnsetTime)) * 1000 + 500 - state.OnsetFractionUs;
        reactionTime = static_cast<int>((us + 500 - (us + 500 < 0 ? 999 : 0)) / 1000);
    }
    TRoundInfo &round = file.Rounds[state.Round];
    int slot = TRoundInfo::Slots;
    if (state.Round == Round) {
        slot = ResponseNo;
        // The eleventh and later presses of a round overwrite slot 10.
        if (ResponseNo < TRoundInfo::Slots)
            ++ResponseNo;
    } else {
        // A round already over: its next empty slot.
        for (int i = 1; i <= TRoundInfo::Slots; ++i)
            if (round.Button[i] == 0) {
                slot = i;
                break;
            }
    }
    round.RT[slot] = reactionTime;
    round.Button[slot] = static_cast<int>(button);
    if (&file == &m_testFile)
        Timing.AddRoundPress(state.Round, pressTime);
    // A round already handed to the journal goes again with the press: a crash from here on must not lose it.
    if (Journal && &file == &m_testFile && state.Round != Round && state.Round != m_roundToJournal)
        Journal->RoundCompleted(state.Round, round);
}

bool TAdministration::FormKeyDown(int key, bool shiftHeld)
{
    if (key != EscapeKey || !shiftHeld)
        return false;
    if (Section == int(TSection::Test))
        SaveTest();
    return true;
}

void TAdministration::SaveTest()
{
    // The test ends here, whether or not the file can be written: rounds run behind an error box could not be
    // answered and would be stored as omissions. A further Shift+Esc stores the same rounds.
    // Presses made before the end still count, also those waiting for their frame's blank.
    applyDeferredPresses();
    TicksEnabled = false;
    ClickEnabled = false;
    journalFinishedRound();
    // The round in progress, with any presses already in it, is not stored.
    m_testFile.RoundCount = std::clamp(Round - 1, 0, int(TTestFile::TestRounds));
    if (!Store)
        throw EInOutError(u"検査を保存するデータフォルダがありません"_s);
    // The number was offered, not reserved, when the subject was entered. Another computer may have taken it
    // since: the store then takes the next free one, and never replaces the other test.
    Store->StoreNewTest(m_testFile);
    if (Journal)
        Journal->Finish();
    // Beside the test, how well time was kept during it. Ticks not from the engine carry no deadline and are
    // not measured; a test stored without measurements has no summary. A summary that cannot be written
    // costs the test nothing: it is stored.
    if (Timing.Ticks() > 0) {
        try {
            Store->StoreTimingSummary(m_testFile.Info.Kensabangou, Timing.Summary(m_testFile.RoundCount));
        } catch (const EVigixError &) {
        }
    }
    if (OnTestSaved)
        OnTestSaved();
    // Compared with the number of the opening, so that a save retried after a failure still tells.
    if (m_testFile.Info.Kensabangou != m_offeredNumber && OnNumberTaken)
        OnNumberTaken(m_offeredNumber, m_testFile.Info.Kensabangou);
}

void TAdministration::SectionClosed()
{
    applyDeferredPresses();
    TicksEnabled = false;
    journalFinishedRound();
}

void TAdministration::PresentNoise(const QString &code, int number)
{
    const bool inRange = number >= 1 && number <= 8;
    if (code == u"N") {
        m_sound.PlaySound(ISoundChannel::Silence);
    } else if (code == u"V") {
        m_sound.PlaySound(ISoundChannel::Silence);
        if (inRange)
            m_screen.ShowVisualNoise(number);
    } else if (code == u"A") {
        if (inRange)
            m_sound.PlaySound(number);
    }
}

void TAdministration::PlayNarration(int number)
{
    // Read now, not when the section opened: a recording kept a moment ago plays on the next page.
    vigix::PlayNarration(m_sound, Narration, number);
}

} // namespace vigix
