#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;

namespace vigix {

class ISoundChannel;

// "STEP 0 - 検査の準備": the conditions for running the test, and a sound check with the first noise tone so that
// the examiner can set the volume before the sections begin. It keeps no state.
class TfrmStep0 : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmStep0(ISoundChannel &sound, QWidget *parent = nullptr);

    // The note for a display of this refresh rate, on which a stimulus is up the whole number of frames nearest
    // to 100 ms; empty where that is 100 ms within half a millisecond, or the rate is not known.
    static QString RefreshNote(double refreshHz);
    // The refresh rate of the child's screen; until it is set, the sheet takes its own screen's when shown.
    void SetRefreshRate(double refreshHz);

    QPushButton *sbnSoundCheck = nullptr;
    QPushButton *sbnClose = nullptr;
    // Shown only when there is no sound device: the noise tones of the test will then be silent.
    QLabel *lblNoSound = nullptr;
    // Shown only when the display's refresh makes no whole number of frames of 100 ms.
    QLabel *lblRefresh = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ISoundChannel &m_sound;
    int m_extraHeight = 0;
    std::optional<double> m_refreshHz;
};

} // namespace vigix
