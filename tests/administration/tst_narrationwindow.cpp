#include "AdministrationFakes.h"
#include "MessageBox.h"
#include "NarrationWindow.h"
#include "SdlSoundRecorder.h"
#include "Wave.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <numbers>

using namespace vigix;
using namespace vigix::testing;
using namespace Qt::StringLiterals;

namespace {

// What the "microphone" gives: SDL's disk driver reads it as raw samples of the format asked for (16-bit mono).
std::vector<std::int16_t> writeMicrophone(const QString &path, double seconds)
{
    std::vector<std::int16_t> samples(std::size_t(seconds * ISoundRecorder::Rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::lround(16000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 44100)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
    return samples;
}

QString sourceOf(const TfrmNarration &window, int number)
{
    for (int i = 0; i < window.lstNarrations->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = window.lstNarrations->topLevelItem(i);
        if (row->text(0) == QString::number(number))
            return row->text(2);
    }
    return QString();
}

} // namespace

class NarrationWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        TMessageBox::SetAutoAnswer(true);
        // The disk driver: playing goes nowhere, recording reads a file; no device of the machine is touched.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    }

    // Record, listen, keep; record up to the limit; a device that fails; back to the program's narration.
    void recordKeepLimitFailRestore()
    {
        QTemporaryDir folder;
        const QString user = folder.filePath(u"share/VIGIX/wave/"_s); // not there yet
        const QString program = folder.filePath(u"wave/"_s);
        QVERIFY(QDir().mkpath(program));
        const QByteArray builtIn = WriteWave(TWave{44100, 1, std::vector<std::int16_t>(4410, 100)});
        for (const int number : NarrationNumbers) {
            QFile file(program + NarrationFileName(number));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(builtIn) == builtIn.size());
        }
        const QString microphone = folder.filePath(u"microphone.raw"_s);
        const std::vector<std::int16_t> spoken = writeMicrophone(microphone, 1.0);
        qputenv("SDL_DISKAUDIOFILEIN", microphone.toLocal8Bit());
        qputenv("SDL_DISKAUDIODELAY", "10"); // ten times real time, slow enough to watch the meter

        FakeSound sound;
        sound.playable = [](const QString &path) { return QFile::exists(path); };
        TSdlSoundRecorder recorder;
        TfrmNarration window(sound, &recorder, {user, program});
        window.show();
        QCOMPARE(window.windowTitle(), u"ナレーションの録音"_s);
        QCOMPARE(window.lstNarrations->topLevelItemCount(), 11);
        for (const int number : NarrationNumbers) {
            QCOMPARE(sourceOf(window, number), u"標準"_s);
            QVERIFY(!TfrmNarration::NarrationText(number).isEmpty());
        }
        QVERIFY(window.lblNoMicrophone->isHidden());
        window.SelectNarration(2);
        QCOMPARE(window.lblText->text(), TfrmNarration::NarrationText(2));
        QVERIFY(window.lblLimit->text().contains(u"7.8 秒"_s));
        QTest::mouseClick(window.btnPlay, Qt::LeftButton);
        QCOMPARE(sound.played, QStringList{u"F:"_s + program + u"narr_2.wav"_s});
        QVERIFY(!window.btnRestore->isEnabled()); // nothing of the examiner's to go back from

        // Recording: the speakers fall silent, the meter moves with the voice, the list waits.
        sound.played.clear();
        QTest::mouseClick(window.btnRecord, Qt::LeftButton);
        QCOMPARE(sound.played, QStringList{u"S0"_s});
        QCOMPARE(window.btnRecord->text(), u"停止"_s);
        QVERIFY(!window.lstNarrations->isEnabled());
        QTRY_VERIFY(window.pbLevel->value() > 80); // a sine at half of full scale: -6 dB
        QTRY_VERIFY(recorder.FrameCount() >= spoken.size());
        QTest::mouseClick(window.btnRecord, Qt::LeftButton);
        QCOMPARE(window.btnRecord->text(), u"録音"_s);
        QCOMPARE(window.pbLevel->value(), 0);
        QVERIFY(window.Take().has_value());
        QVERIFY(window.lblTake->text().contains(u"まだ保存していません"_s));
        QVERIFY(!window.lblTake->text().contains(u"超えて"_s));
        QVERIFY(!window.lstNarrations->isEnabled()); // keep or discard first

        sound.played.clear();
        QTest::mouseClick(window.btnListen, Qt::LeftButton);
        QCOMPARE(sound.played, QStringList{u"W:%1"_s.arg(WriteWave(*window.Take()).size())});

        // Kept: stored in the examiner's folder (made now), and what the child will hear.
        QTest::mouseClick(window.btnKeep, Qt::LeftButton);
        QVERIFY(!window.Take());
        QCOMPARE(sourceOf(window, 2), u"録音"_s);
        QVERIFY(window.lblTake->text().contains(u"保存しました"_s));
        const QByteArray kept = ReadWholeFile(user + u"narr_2.wav"_s);
        const std::optional<TWave> stored = ReadWave(kept);
        QVERIFY(stored && stored->Rate == 44100 && stored->Channels == 1);
        QVERIFY(stored->Frames() >= spoken.size());
        // Byte for byte what the microphone gave, then the silence after it.
        QVERIFY(std::equal(spoken.begin(), spoken.end(), stored->Samples.begin()));
        QVERIFY(std::all_of(stored->Samples.begin() + std::ptrdiff_t(spoken.size()), stored->Samples.end(),
                            [](std::int16_t s) { return s == 0; }));
        QVERIFY((QFile::permissions(user + u"narr_2.wav"_s) & (QFile::ReadGroup | QFile::ReadOther)) == 0);
        sound.played.clear();
        QTest::mouseClick(window.btnPlay, Qt::LeftButton);
        QCOMPARE(sound.played, QStringList{u"F:"_s + user + u"narr_2.wav"_s});

        // The 30 s limit: a longer speech ends the recording by itself at exactly 30 s; too long for page 2, and
        // said so. Discarding it leaves the kept one.
        writeMicrophone(microphone, 35.0);
        qputenv("SDL_DISKAUDIODELAY", "0");
        QTest::mouseClick(window.btnRecord, Qt::LeftButton);
        QTRY_COMPARE(window.btnRecord->text(), u"録音"_s);
        QVERIFY(window.Take().has_value());
        QCOMPARE(window.Take()->Frames(), std::size_t(TfrmNarration::MaxRecordingSeconds * 44100));
        QVERIFY(window.lblTake->text().contains(u"30.0 秒"_s));
        QVERIFY(window.lblTake->text().contains(u"7.8 秒までを超えて"_s));
        QTest::mouseClick(window.btnDiscard, Qt::LeftButton);
        QVERIFY(!window.Take());
        QCOMPARE(ReadWholeFile(user + u"narr_2.wav"_s), kept);

        // A device that cannot be opened: told, and the recording kept before stays what plays.
        TMessageBox::ClearShownTexts();
        qputenv("SDL_DISKAUDIOFILEIN", folder.filePath(u"unplugged.raw"_s).toLocal8Bit());
        QTest::mouseClick(window.btnRecord, Qt::LeftButton);
        QCOMPARE(TMessageBox::ShownTexts().size(), 1);
        QVERIFY(TMessageBox::ShownTexts().first().startsWith(u"録音を始められません"_s));
        QCOMPARE(window.btnRecord->text(), u"録音"_s);
        QVERIFY(!window.Take());
        QVERIFY(window.lstNarrations->isEnabled());
        QCOMPARE(ReadWholeFile(user + u"narr_2.wav"_s), kept);
        QCOMPARE(sourceOf(window, 2), u"録音"_s);

        // Back to the program's: asked first, and a "no" changes nothing.
        TMessageBox::SetConfirmAnswer(false);
        QTest::mouseClick(window.btnRestore, Qt::LeftButton);
        QVERIFY(QFile::exists(user + u"narr_2.wav"_s));
        TMessageBox::SetConfirmAnswer(true);
        QTest::mouseClick(window.btnRestore, Qt::LeftButton);
        QVERIFY(!QFile::exists(user + u"narr_2.wav"_s));
        QCOMPARE(sourceOf(window, 2), u"標準"_s);
        QVERIFY(!window.btnRestore->isEnabled());
    }

    // Without a microphone it says so, and playing still works.
    void noMicrophone_saidPlainly_playingStillWorks()
    {
        QTemporaryDir folder;
        qputenv("SDL_AUDIODRIVER", "no-such-driver"); // a machine without sound
        FakeSound sound;
        TSdlSoundRecorder recorder;
        QVERIFY(!recorder.HasDevice());
        for (ISoundRecorder *microphone :
             {static_cast<ISoundRecorder *>(&recorder), static_cast<ISoundRecorder *>(nullptr)}) {
            TfrmNarration window(sound, microphone, {folder.path() + u"/user/"_s, folder.path() + u"/"_s});
            window.show();
            QVERIFY(window.lblNoMicrophone->isVisible());
            QVERIFY(window.lblNoMicrophone->text().contains(u"マイクが見つからない"_s));
            QVERIFY(!window.btnRecord->isEnabled());
            QCOMPARE(sourceOf(window, 1), u"なし"_s);
            QVERIFY(!window.btnPlay->isEnabled());
        }
        qputenv("SDL_AUDIODRIVER", "disk");
    }
};

QTEST_MAIN(NarrationWindowTest)
#include "tst_narrationwindow.moc"
