#pragma once

#include "Progress.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace vigix {

// The examiner's view of a running section, on the monitor the child's window does not cover: the section, the
// rounds done, the time left, the hits and errors so far and the timing. It never takes the focus: the keyboard
// stays with the child's window, whose Shift+Esc ends the section.
class TfrmProgress : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget *parent = nullptr);

    // Shows what progress says; subject: "検査番号 1001 山田 太郎", or empty for the explanation and practice.
    void ShowProgress(const TSectionProgress &progress, const QString &subject);

    QLabel *lblSection = nullptr;
    QLabel *lblSubject = nullptr;
    QLabel *lblRounds = nullptr;
    QProgressBar *pgbRounds = nullptr;
    QLabel *lblTimeLeft = nullptr;
    QLabel *lblCounts = nullptr;
    QLabel *lblTiming = nullptr;
    QLabel *lblHint = nullptr;
};

} // namespace vigix
