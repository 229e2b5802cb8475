/*
 * Builds the examiner's progress window once and refills it from a TSectionProgress each time
 * ShowProgress is called. The constructor creates every line and the bar, stacked top to bottom in
 * one vertical layout; ShowProgress only changes their texts, colours, visibility and the bar's
 * range, then resizes the window to the lines now shown. The window flags and the
 * show-without-activating attribute together keep it above other windows without ever taking the
 * keyboard.
 */
#include "ProgressWindow.h"

#include "TimingSummary.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vigix {

TfrmProgress::TfrmProgress(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(u"frmProgress"_s);
    setWindowTitle(u"検査の進行状況"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    // Each line is parented to the window, so Qt deletes it with the window; pixel sizes rather
    // than point sizes fix the text height on screen.
    const auto label = [this](const QString &name, int pixels, bool bold = false) {
        auto *line = new QLabel(this);
        line->setObjectName(name);
        QFont font = line->font();
        font.setPixelSize(pixels);
        font.setBold(bold);
        line->setFont(font);
        return line;
    };
    // Read from across the room: larger than the main window's text.
    lblSection = label(u"lblSection"_s, 20, true);
    lblSubject = label(u"lblSubject"_s, 15);
    lblRounds = label(u"lblRounds"_s, 28, true);
    pgbRounds = new QProgressBar(this);
    pgbRounds->setObjectName(u"pgbRounds"_s);
    pgbRounds->setTextVisible(false);
    pgbRounds->setFixedHeight(14);
    lblTimeLeft = label(u"lblTimeLeft"_s, 18);
    lblCounts = label(u"lblCounts"_s, 18);
    lblTiming = label(u"lblTiming"_s, 16);
    lblHint = label(u"lblHint"_s, 13);
    lblHint->setText(u"終えるときは、子どもの画面で Shift+Esc を押します。"_s);
    lblHint->setStyleSheet(u"color: #505050;"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    for (QWidget *line : std::initializer_list<QWidget *>{lblSection, lblSubject, lblRounds, pgbRounds, lblTimeLeft,
                                                           lblCounts, lblTiming, lblHint})
        layout->addWidget(line);
    layout->addStretch(1);
    setMinimumWidth(420);
}

void TfrmProgress::ShowProgress(const TSectionProgress &progress, const QString &subject)
{
    using TStage = TSectionProgress::TStage;
    lblSection->setText(progress.SectionText());
    lblSubject->setText(subject);
    lblSubject->setVisible(!subject.isEmpty());

    // A section with no rounds hides the bar, the time left and the counts, whatever its stage.
    const bool rounds = progress.Rounds > 0;
    QString stage;
    switch (progress.Stage) {
    case TStage::None:
        break;
    case TStage::Explanation:
        // Page is counted from zero and shown from one: page 0 reads "説明 1 ページ目".
        stage = u"説明 %1 ページ目"_s.arg(progress.Page + 1);
        break;
    case TStage::Title:
        stage = u"開始の合図を待っています（試行 0 / %1）"_s.arg(progress.Rounds);
        break;
    case TStage::Rounds:
        stage = u"試行 %1 / %2"_s.arg(progress.RoundsDone).arg(progress.Rounds);
        break;
    case TStage::Finished:
        // Only section 3 ends without the "（判定の前）" suffix; every other section's finished line
        // carries it.
        stage = progress.Section == 3 ? u"全 %1 試行が終わりました"_s.arg(progress.Rounds)
                                      : u"全 %1 試行が終わりました（判定の前）"_s.arg(progress.Rounds);
        break;
    case TStage::Feedback:
        stage = u"練習の判定を表示しています"_s;
        break;
    }
    lblRounds->setText(stage);
    pgbRounds->setVisible(rounds);
    // The maximum is at least 1 because a QProgressBar whose range is 0 to 0 draws a busy
    // indicator instead of an empty bar.
    pgbRounds->setRange(0, std::max(1, progress.Rounds));
    pgbRounds->setValue(progress.RoundsDone);

    lblTimeLeft->setText(progress.TimeLeftText());
    // The time-left line also hides when TimeLeftText gives nothing to show.
    lblTimeLeft->setVisible(rounds && !lblTimeLeft->text().isEmpty());
    lblCounts->setText(u"正反応 %1　　無反応エラー %2　　誤反応エラー %3"_s.arg(progress.Hits)
                           .arg(progress.Omissions)
                           .arg(progress.Commissions));
    lblCounts->setVisible(rounds);

    // The test's timing so far, in the words of its card.
    const bool test = progress.Section == 3 && progress.Stage != TStage::Title;
    const TTimingVerdict verdict =
        TTimingSummary::VerdictFor(progress.DisturbedRounds, std::max(progress.RoundsDone, 1), false);
    lblTiming->setText(test ? TTimingSummary::VerdictLineFor(verdict, progress.DisturbedRounds,
                                                             std::max(progress.RoundsDone, 1))
                            : QString());
    // Any other verdict clears the style sheet, so a colour from an earlier call does not stay.
    lblTiming->setStyleSheet(verdict == TTimingVerdict::Check        ? u"color: #c00000;"_s
                             : verdict == TTimingVerdict::SomeRounds ? u"color: #905000;"_s
                                                                     : QString());
    lblTiming->setVisible(test);
    lblHint->setVisible(progress.Stage != TStage::None);
    // adjustSize both shrinks and grows the window to the lines made visible or hidden above.
    adjustSize();
}

} // namespace vigix
