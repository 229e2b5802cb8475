/*
 * Runs the narration recording dialog as a small state machine over two facts: whether the
 * recorder runs, and whether a take waits to be kept. A third input is where the selected
 * narration is found on disk. record starts the recorder and a 50 ms timer; poll feeds the level
 * meter and the elapsed time, and calls finishRecording once the recorder stops at its limit.
 * finishRecording turns the samples into a pending take, which keep writes to the user folder and
 * discard or reject drop, while restore deletes the user's file. After each step refreshRows
 * re-reads the sources from disk and refreshControls re-derives every button's state and the
 * take's length warning.
 */
#include "NarrationWindow.h"

#include "AdministrationInterfaces.h"
#include "Errors.h"
#include "MessageBox.h"
#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>

using namespace Qt::StringLiterals;

// The texts live in this static library; the linker keeps their resource only when it is initialised.
static void initNarrationResources()
{
    Q_INIT_RESOURCE(narration);
}

namespace vigix {

namespace {

// The order must match the header labels set in the constructor, because each value is used as a
// column index.
enum Column { NumberColumn, SceneColumn, SourceColumn, TextColumn };

// Where each narration is heard, for the examiner.
constexpr std::pair<int, const char16_t *> Scenes[] = {
    {1, u"説明 1　はじめに"},
    {2, u"説明 2　○の練習"},
    {3, u"説明 3　×の練習"},
    {4, u"説明 4　さんかくと音"},
    {5, u"説明 5　はやく、せいかくに"},
    {6, u"説明 6　さいごまで"},
    {8, u"練習の結果　合格"},
    {9, u"練習の結果　×で押した"},
    {10, u"練習の結果　○で押さなかった"},
    {11, u"練習の結果　何度も押した"},
    {12, u"練習の結果　遅い"},
};

// Returns an empty string for a number missing from Scenes, which leaves the row's scene cell
// blank.
QString sceneOf(int number)
{
    for (const auto &[scene, text] : Scenes)
        if (scene == number)
            return QString::fromUtf16(text);
    return QString();
}

// One decimal place in seconds: 4700 ms gives "4.7", 250 ms gives "0.3".
QString seconds(double ms)
{
    return QString::number(ms / 1000.0, 'f', 1);
}

// The meter shows the last 60 dB below full scale.
int meterValue(double peak)
{
    // Zero or less returns early, because log10 has no real value there.
    if (peak <= 0)
        return 0;
    // Peak 1.0 is 0 dB and gives 100. Peak 0.1 is -20 dB: (−20 + 60) / 60 × 100 ≈ 66.7, which
    // rounds to 67. Peak 0.001 is -60 dB and gives 0. Quieter peaks, or peaks above full scale,
    // are clamped to 0 or 100.
    return std::clamp(int(std::lround((20.0 * std::log10(peak) + 60.0) / 60.0 * 100.0)), 0, 100);
}

// The meter and the elapsed time update twenty times a second while recording.
constexpr int PollMs = 50;

} // namespace

TfrmNarration::TfrmNarration(ISoundChannel &sound, ISoundRecorder *recorder, const TNarrationFolders &folders,
                             QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_sound(sound), m_recorder(recorder), m_folders(folders)
{
    // The resource is registered before any text is read, because the rows below call
    // NarrationText.
    initNarrationResources();
    setObjectName(u"frmNarration"_s);
    setWindowTitle(u"ナレーションの録音"_s);

    auto *intro = new QLabel(u"検査の説明と練習の結果で子どもに聞かせる音声です。録音して保存した音声は、"
                             u"標準の音声の代わりに使われます。"_s,
                             this);
    intro->setWordWrap(true);

    lstNarrations = new QTreeWidget(this);
    lstNarrations->setObjectName(u"lstNarrations"_s);
    lstNarrations->setHeaderLabels({u"番号"_s, u"場面"_s, u"音声"_s, u"ナレーション"_s});
    lstNarrations->setRootIsDecorated(false);
    lstNarrations->setAllColumnsShowFocus(true);
    lstNarrations->setUniformRowHeights(true);
    // One row per entry of NarrationNumbers, in that order. The number is stored as an int in the
    // display role, so SelectedNarration and refreshRows can read it back with toInt.
    for (const int number : NarrationNumbers) {
        auto *row = new QTreeWidgetItem(lstNarrations);
        row->setData(NumberColumn, Qt::DisplayRole, number);
        row->setTextAlignment(NumberColumn, Qt::AlignCenter);
        row->setText(SceneColumn, sceneOf(number));
        row->setText(TextColumn, NarrationText(number));
        row->setToolTip(TextColumn, NarrationText(number));
    }
    lstNarrations->header()->setStretchLastSection(true);
    lstNarrations->setColumnWidth(NumberColumn, 40);
    lstNarrations->setColumnWidth(SceneColumn, 190);
    lstNarrations->setColumnWidth(SourceColumn, 50);

    lblText = new QLabel(this);
    lblText->setObjectName(u"lblText"_s);
    lblText->setWordWrap(true);
    QFont large = lblText->font();
    large.setPixelSize(16);
    lblText->setFont(large);
    lblText->setMinimumHeight(48);
    lblText->setFrameShape(QFrame::StyledPanel);
    lblText->setMargin(6);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblLimit = new QLabel(this);
    lblLimit->setObjectName(u"lblLimit"_s);
    lblLimit->setWordWrap(true);

    lblNoMicrophone = new QLabel(u"マイクが見つからないため、録音できません。再生と「標準に戻す」は使えます。"_s, this);
    lblNoMicrophone->setObjectName(u"lblNoMicrophone"_s);
    lblNoMicrophone->setStyleSheet(u"color: #c00000; font-weight: bold;"_s);
    lblNoMicrophone->setWordWrap(true);
    // Shown when there is no recorder or the recorder has no device; record and refreshControls
    // then keep recording off.
    lblNoMicrophone->setVisible(!m_recorder || !m_recorder->HasDevice());

    btnPlay = new QPushButton(u"再生"_s, this);
    btnPlay->setObjectName(u"btnPlay"_s);
    btnPlay->setToolTip(u"子どもに聞かせる今の音声を再生します"_s);
    btnRecord = new QPushButton(u"録音"_s, this);
    btnRecord->setObjectName(u"btnRecord"_s);
    btnRecord->setToolTip(u"マイクから録音します（%1 秒まで）"_s.arg(MaxRecordingSeconds));
    pbLevel = new QProgressBar(this);
    pbLevel->setObjectName(u"pbLevel"_s);
    pbLevel->setRange(0, 100);
    pbLevel->setValue(0);
    pbLevel->setTextVisible(false);
    pbLevel->setToolTip(u"録音の音量"_s);
    lblTime = new QLabel(this);
    lblTime->setObjectName(u"lblTime"_s);
    lblTime->setMinimumWidth(90);
    lblTake = new QLabel(this);
    lblTake->setObjectName(u"lblTake"_s);
    lblTake->setWordWrap(true);
    // Two lines always, so that nothing moves when a recording's length and warning come and go.
    lblTake->setMinimumHeight(2 * lblTake->fontMetrics().lineSpacing());
    lblTake->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnListen = new QPushButton(u"録音を聞く"_s, this);
    btnListen->setObjectName(u"btnListen"_s);
    btnKeep = new QPushButton(u"保存"_s, this);
    btnKeep->setObjectName(u"btnKeep"_s);
    btnKeep->setToolTip(u"録音を保存して、標準の音声の代わりに使います"_s);
    btnDiscard = new QPushButton(u"破棄"_s, this);
    btnDiscard->setObjectName(u"btnDiscard"_s);
    btnRestore = new QPushButton(u"標準に戻す"_s, this);
    btnRestore->setObjectName(u"btnRestore"_s);
    btnRestore->setToolTip(u"保存した録音を削除して、標準の音声に戻します"_s);
    btnClose = new QPushButton(u"閉じる"_s, this);
    btnClose->setObjectName(u"btnClose"_s);

    auto *recordRow = new QHBoxLayout;
    recordRow->addWidget(btnPlay);
    recordRow->addSpacing(12);
    recordRow->addWidget(btnRecord);
    recordRow->addWidget(pbLevel, 1);
    recordRow->addWidget(lblTime);
    auto *takeRow = new QHBoxLayout;
    takeRow->addWidget(btnListen);
    takeRow->addWidget(btnKeep);
    takeRow->addWidget(btnDiscard);
    takeRow->addStretch(1);
    takeRow->addWidget(btnRestore);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(lstNarrations);
    layout->addWidget(lblText);
    layout->addWidget(lblLimit);
    layout->addWidget(lblNoMicrophone);
    layout->addLayout(recordRow);
    layout->addLayout(takeRow);
    layout->addWidget(lblTake);
    layout->addLayout(closeRow);
    // Every row in sight, without a scroll bar or empty space below them.
    lstNarrations->setMinimumHeight(lstNarrations->header()->sizeHint().height() +
                                    lstNarrations->sizeHintForRow(0) * int(NarrationNumbers.size()) +
                                    2 * lstNarrations->frameWidth() + 2);
    // The width is fixed and the height comes from the layout, so the list's minimum height above
    // sets how tall the dialog opens.
    resize(760, sizeHint().height());

    m_poll = new QTimer(this);
    m_poll->setInterval(PollMs);
    connect(m_poll, &QTimer::timeout, this, &TfrmNarration::poll);
    // A different narration drops the notice from the last keep or restore, because that notice
    // spoke of the previous row.
    connect(lstNarrations, &QTreeWidget::currentItemChanged, this, [this] {
        m_notice.clear();
        refreshControls();
    });
    connect(btnPlay, &QPushButton::clicked, this, [this] { PlayNarration(m_sound, m_folders, SelectedNarration()); });
    // One button both starts and stops; refreshControls switches its label between 録音 and 停止.
    connect(btnRecord, &QPushButton::clicked, this, [this] { m_recording ? finishRecording() : record(); });
    connect(btnListen, &QPushButton::clicked, this, [this] {
        // The take is played from memory, encoded as a wave, so it can be heard before anything is
        // written to disk.
        if (m_take)
            m_sound.PlayWave(WriteWave(*m_take));
    });
    connect(btnKeep, &QPushButton::clicked, this, &TfrmNarration::keep);
    connect(btnDiscard, &QPushButton::clicked, this, &TfrmNarration::discard);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmNarration::restore);
    connect(btnClose, &QPushButton::clicked, this, &TfrmNarration::reject);

    // The source column is filled first, so the first refreshControls reads the same disk state as
    // the rows. Selecting row 0 also emits currentItemChanged, which refreshes once more.
    refreshRows();
    lstNarrations->setCurrentItem(lstNarrations->topLevelItem(0));
    refreshControls();
}

// Static, so it registers the resource itself. A missing text file yields an empty string rather
// than an error.
QString TfrmNarration::NarrationText(int number)
{
    initNarrationResources();
    QFile text(u":/narration/narr_%1.txt"_s.arg(number));
    if (!text.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(text.readAll()).trimmed();
}

int TfrmNarration::SelectedNarration() const
{
    const QTreeWidgetItem *row = lstNarrations->currentItem();
    // 0 when no row is current, a number that is not in NarrationNumbers.
    return row ? row->data(NumberColumn, Qt::DisplayRole).toInt() : 0;
}

void TfrmNarration::SelectNarration(int number)
{
    // The loop does not stop at a match. An unknown number leaves the current row unchanged.
    for (int i = 0; i < lstNarrations->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lstNarrations->topLevelItem(i);
        if (row->data(NumberColumn, Qt::DisplayRole).toInt() == number)
            lstNarrations->setCurrentItem(row);
    }
}

bool TfrmNarration::recording() const
{
    return m_recording;
}

void TfrmNarration::record()
{
    // With no recorder, the click does nothing; the button is disabled in that case anyway.
    if (!m_recorder)
        return;
    // The speakers must not be heard in the recording.
    m_sound.PlaySound(ISoundChannel::Silence);
    // The capacity is a frame count: 30 seconds times ISoundRecorder::Rate. The recorder stops by
    // itself once the capacity is full.
    if (!m_recorder->Start(std::size_t(MaxRecordingSeconds) * ISoundRecorder::Rate)) {
        // On failure nothing changes: the state, timer and notice stay as they were, and the saved
        // narrations stay in use.
        TMessageBox::Warning(this, u"録音を始められません（%1）。マイクの接続と設定を確かめてください。"
                                   u"これまでの音声はそのまま使われます。"_s.arg(m_recorder->Error()));
        return;
    }
    m_recording = true;
    // An earlier take is dropped so the new one starts clean, and the notice goes so lblTake does
    // not show an old message.
    m_take.reset();
    m_notice.clear();
    m_poll->start();
    refreshControls();
}

void TfrmNarration::poll()
{
    if (!m_recording)
        return;
    pbLevel->setValue(meterValue(m_recorder->TakePeak()));
    // Elapsed time is frames divided by the rate: 12.5 seconds' worth of frames shows "12.5 / 30
    // 秒".
    lblTime->setText(u"%1 / %2 秒"_s.arg(seconds(1000.0 * double(m_recorder->FrameCount()) / ISoundRecorder::Rate))
                         .arg(MaxRecordingSeconds));
    // The limit is reached: the recording ends by itself.
    if (!m_recorder->IsRecording())
        finishRecording();
}

void TfrmNarration::finishRecording()
{
    // The timer stops first, so no poll runs while the recorder is torn down and m_recording is
    // still true.
    m_poll->stop();
    m_recorder->Stop();
    m_recording = false;
    pbLevel->setValue(0);
    TWave take;
    take.Rate = ISoundRecorder::Rate;
    take.Samples = m_recorder->Samples();
    // An empty take becomes a warning, not a take, so keep and listen never see zero samples.
    if (take.Samples.empty())
        TMessageBox::Warning(this, u"音が録音されませんでした。マイクの接続と設定を確かめてください。"_s);
    else
        m_take = std::move(take);
    refreshControls();
}

void TfrmNarration::keep()
{
    if (!m_take)
        return;
    const int number = SelectedNarration();
    // The number is captured before the lambda runs, so the file is named after the row selected
    // when keep was pressed.
    const bool kept = TMessageBox::Run(this, [this, number] {
        // mkpath also creates missing parent folders, so the user folder need not exist before the
        // first save.
        if (!QDir().mkpath(m_folders.User))
            throw EInOutError(
                u"録音を保存するフォルダ \"%1\" を作れません。"_s.arg(QDir::toNativeSeparators(m_folders.User)));
        SaveFileSafely(m_folders.User + NarrationFileName(number), WriteWave(*m_take));
    });
    // A recording that could not be stored stays, to be kept again.
    if (kept) {
        m_take.reset();
        m_notice = u"ナレーション %1 の録音を保存しました。検査ではこの録音が流れます。"_s.arg(number);
    }
    // The source column now shows 録音 for the saved row, and refreshControls enables 標準に戻す for it.
    refreshRows();
    refreshControls();
}

void TfrmNarration::discard()
{
    m_take.reset();
    refreshControls();
}

void TfrmNarration::restore()
{
    const int number = SelectedNarration();
    const QString path = m_folders.User + NarrationFileName(number);
    // Nothing is removed unless the examiner confirms. The button is only enabled when the
    // selected narration comes from the user folder.
    if (!TMessageBox::Confirm(
            this, u"ナレーション %1 の録音を削除して、標準の音声に戻します。よろしいですか？"_s.arg(number)))
        return;
    QFile recording(path);
    if (recording.remove())
        m_notice = u"ナレーション %1 は標準の音声に戻りました。"_s.arg(number);
    else
        TMessageBox::Error(this, u"録音 \"%1\" を削除できません（%2）。"_s.arg(QDir::toNativeSeparators(path),
                                                                               DeviceErrorReason(recording, errno)));
    refreshRows();
    refreshControls();
}

// Escape and the window's close button also come here. A running recording is stopped first, so
// what was captured so far counts as an unsaved take.
void TfrmNarration::reject()
{
    if (m_recording)
        finishRecording();
    // If the examiner declines, the dialog stays open and the take is kept.
    if (m_take && !TMessageBox::Confirm(this, u"保存していない録音があります。破棄して閉じますか？"_s))
        return;
    m_take.reset();
    refreshControls();
    QDialog::reject();
}

void TfrmNarration::refreshRows()
{
    for (int i = 0; i < lstNarrations->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lstNarrations->topLevelItem(i);
        // Each row's source is read from disk again, so files added or removed outside the dialog
        // show up here too.
        const TNarrationSource source = NarrationSource(m_folders, row->data(NumberColumn, Qt::DisplayRole).toInt());
        row->setText(SourceColumn, source == TNarrationSource::User      ? u"録音"_s
                                   : source == TNarrationSource::Program ? u"標準"_s
                                                                         : u"なし"_s);
    }
}

void TfrmNarration::refreshControls()
{
    const int number = SelectedNarration();
    const bool pending = m_take.has_value();
    const bool microphone = m_recorder && m_recorder->HasDevice();
    const TNarrationSource source = NarrationSource(m_folders, number);
    // Held as a double so it compares directly with the take's DurationMs.
    const double limit = NarrationLimitMs(number);

    lblText->setText(NarrationText(number));
    lblLimit->setText(u"長さは %1 秒までにしてください。長いと、このあとの刺激や指示と重なって途中で切れます。"_s.arg(
        seconds(limit)));
    // One narration at a time: the list waits while a recording runs or waits to be kept or discarded.
    lstNarrations->setEnabled(!m_recording && !pending);
    btnPlay->setEnabled(!m_recording && source != TNarrationSource::None);
    // While recording, the button stays enabled so it can stop. While a take is pending, it is
    // disabled until that take is kept or discarded.
    btnRecord->setEnabled(microphone && (m_recording || !pending));
    btnRecord->setText(m_recording ? u"停止"_s : u"録音"_s);
    btnListen->setEnabled(pending);
    btnKeep->setEnabled(pending);
    btnDiscard->setEnabled(pending);
    btnRestore->setEnabled(!m_recording && !pending && source == TNarrationSource::User);
    btnClose->setEnabled(!m_recording);
    // During a recording, poll owns lblTime. Otherwise lblTime is reset to zero.
    if (!m_recording)
        lblTime->setText(u"0.0 / %1 秒"_s.arg(MaxRecordingSeconds));

    // With no pending take, lblTake shows the notice, or nothing once the notice has been cleared.
    if (!pending) {
        lblTake->setText(m_notice);
        return;
    }
    QString text = u"録音 %1 秒（まだ保存していません）"_s.arg(seconds(m_take->DurationMs()));
    // With a limit of 4700 ms, a 5200 ms take gets the second line warning that it will be cut
    // short.
    if (m_take->DurationMs() > limit)
        text += u"\nこの録音は %1 秒までを超えているため、このままでは途中で切れます。"_s.arg(seconds(limit));
    lblTake->setText(text);
}

} // namespace vigix
