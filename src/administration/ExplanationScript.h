#pragma once

// The pages of the explanation and the feedback of the practice, as data: the scripts run them, and the narration
// build checks each narration against the times they give it (a header without Qt, so that a build tool can use it).

namespace vigix::script {

constexpr int TickMs = 100;

// One page of the explanation: its lines, its narration, when it prompts and what it demonstrates.
struct TExplanationPage
{
    enum class Demo { None, Circles, Crosses, Mixed };
    const char16_t *guide1;
    const char16_t *guide2;
    int narration; // 0: none
    int promptStep;
    const char16_t *prompt;
    Demo demo;
    int demoFrom;

    // The demonstration flashes one tick after its start step, then every 20 ticks.
    constexpr int FirstFlashStep() const { return demo == Demo::None ? -1 : demoFrom + 1; }
};

inline constexpr char16_t PressLeft[] = u"ひだりのボタンをおしてください";

inline constexpr TExplanationPage ExplanationPages[] = {
    {u"", u"説明セクション", 0, 0, PressLeft, TExplanationPage::Demo::None, 0},
    {u"", u"テストのせつめいをします", 1, 30, PressLeft, TExplanationPage::Demo::None, 0},
    {u"ちゅうおうにあかい○があらわれたら", u"ひだりのボタンをできるだけはやく１回おしてください", 2, 200, PressLeft,
     TExplanationPage::Demo::Circles, 80},
    {u"", u"×のときはボタンをおしてはいけません", 3, 200, PressLeft, TExplanationPage::Demo::Crosses, 50},
    {u"さんかくがあらわれたり、おとがきこえたりしますが", u"きにしないでください", 4, 200, PressLeft,
     TExplanationPage::Demo::Mixed, 80},
    {u"○のときはできるだけはやく、せいかくに", u"ひだりボタンを１かいおしてください", 5, 200, PressLeft,
     TExplanationPage::Demo::Mixed, 80},
    {u"ボタンをおしまちがえたり、おしわすれても", u"とちゅうでやめずにつづけてください", 6, 200, PressLeft,
     TExplanationPage::Demo::Mixed, 80},
    {u"", u"これで説明は終わりです", 0, 30, u"[Shift] + [Esc]", TExplanationPage::Demo::None, 0},
};
inline constexpr int LastExplanationPage = 7;

// Feedback of the practice evaluation, by outcome 0..4.
struct TPracticeFeedback
{
    int narration;
    const char16_t *guide1;
    const char16_t *guide2;
    const char16_t *guide3;
};

inline constexpr char16_t OnceMore[] = u"それでは、もういちどれんしゅうをします";

inline constexpr TPracticeFeedback PracticeFeedback[] = {
    {8, u"よくできました", u"これでれんしゅうはおわりです", u"[Shift]+[Esc]"},
    {9, u"×のときはボタンをおしてはいけません", OnceMore, u""},
    {10, u"○のときはかならずひだりボタンをおしてください", u"", OnceMore},
    {11, u"ボタンは１かいだけおしてください", u"", OnceMore},
    {12, u"○のときはできるだけはやくおしてください", u"", OnceMore},
};
// A failed practice's feedback stays this many ticks; then its title and prompt come back.
inline constexpr int FeedbackTicks = 90;

// When narration `number` must have ended, in ms from the start of its page or feedback: on an explanation page,
// its first demonstration flash (a tone of it cuts a narration off) or its prompt, whichever comes first; after a
// practice, the end of the feedback's time on the screen. -1 for a number that no script plays.
constexpr int NarrationDeadlineMs(int number)
{
    for (const TExplanationPage &page : ExplanationPages) {
        if (page.narration != number || number == 0)
            continue;
        const int flash = page.FirstFlashStep();
        const int step = flash >= 0 && flash < page.promptStep ? flash : page.promptStep;
        return step * TickMs;
    }
    for (const TPracticeFeedback &feedback : PracticeFeedback)
        if (feedback.narration == number)
            return FeedbackTicks * TickMs;
    return -1;
}

static_assert(NarrationDeadlineMs(1) == 3000 && NarrationDeadlineMs(2) == 8100 && NarrationDeadlineMs(3) == 5100);
static_assert(NarrationDeadlineMs(7) == -1 && NarrationDeadlineMs(12) == 9000);

} // namespace vigix::script
