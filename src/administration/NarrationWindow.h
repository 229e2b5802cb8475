#pragma once

#include "Narration.h"
#include "Wave.h"

#include <QDialog>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace vigix {

class ISoundChannel;
class ISoundRecorder;

// "ナレーションの録音": the eleven narrations with their texts. For the one selected the examiner plays what the
// child will hear, records a new one from the microphone (with a level meter, at most 30 s), listens to it and
// keeps or discards it, or goes back to the program's own. A recording kept is stored in folders.User, where
// the sections look first.
class TfrmNarration : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxRecordingSeconds = 30;

    // recorder null: no microphone.
    TfrmNarration(ISoundChannel &sound, ISoundRecorder *recorder, const TNarrationFolders &folders,
                  QWidget *parent = nullptr);

    // The text the program's narration speaks, from the texts it was built from.
    static QString NarrationText(int number);
    // The number of the narration selected.
    int SelectedNarration() const;
    void SelectNarration(int number);
    // The recording not yet kept or discarded.
    const std::optional<TWave> &Take() const { return m_take; }

    QTreeWidget *lstNarrations = nullptr;
    QLabel *lblText = nullptr;
    QLabel *lblLimit = nullptr;
    QLabel *lblNoMicrophone = nullptr;
    QPushButton *btnPlay = nullptr;
    QPushButton *btnRecord = nullptr;
    QProgressBar *pbLevel = nullptr;
    QLabel *lblTime = nullptr;
    QLabel *lblTake = nullptr;
    QPushButton *btnListen = nullptr;
    QPushButton *btnKeep = nullptr;
    QPushButton *btnDiscard = nullptr;
    QPushButton *btnRestore = nullptr;
    QPushButton *btnClose = nullptr;

public slots:
    // Closing with a recording not yet kept asks first.
    void reject() override;

private:
    void record();
    void poll();
    void finishRecording();
    void keep();
    void discard();
    void restore();
    void refreshRows();
    void refreshControls();
    bool recording() const;

    ISoundChannel &m_sound;
    ISoundRecorder *m_recorder;
    TNarrationFolders m_folders;
    QTimer *m_poll = nullptr;
    bool m_recording = false;
    std::optional<TWave> m_take;
    QString m_notice; // what the last keep or restore did, until the next step
};

} // namespace vigix
