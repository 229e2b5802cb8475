/*
 * Tests for the first sheet of the test, TfrmStep0, which is built on a sound interface supplied
 * from outside. One test checks its fixed size, the text and place of every label and button, and
 * sample pixels of its outline and shadow. The other presses the sound-check and close buttons
 * against a FakeSound that records what is played. It also checks the note shown when NoDevice
 * reports no sound device, and the refresh-rate note, which appears and grows the sheet only when
 * 100 ms is not a whole number of frames.
 */
#include "AdministrationFakes.h"
#include "Step0.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vigix;
using namespace vigix::testing;
using namespace Qt::StringLiterals;

namespace {

// Differs from FakeSound only in reporting no sound device, which makes the sheet show lblNoSound.
class NoDevice : public FakeSound
{
public:
    bool HasDevice() const override { return false; }
};

} // namespace

class Step0Test : public QObject
{
    Q_OBJECT
private slots:
    void sheet_textsAndGeometry()
    {
        FakeSound sound;
        TfrmStep0 step0(sound);
        QCOMPARE(step0.windowTitle(), u"STEP 0 - 検査の準備"_s);
        // Equal minimum and maximum sizes mean the sheet cannot be resized.
        QCOMPARE(step0.minimumSize(), QSize(383, 509));
        QCOMPARE(step0.maximumSize(), QSize(383, 509));

        // findChild returns null for an unknown object name, so the loop below verifies each label
        // exists before reading it.
        const auto label = [&step0](const char *name) { return step0.findChild<QLabel *>(QString::fromLatin1(name)); };
        QCOMPARE(label("Label8")->geometry(), QRect(24, 28, 309, 17));
        QCOMPARE(label("Label8")->text(), u"[ 検査を行うにあたって ]"_s);
        // The fourteen items, top to bottom: name, top, height.
        const QList<std::tuple<const char *, int, int>> items{
            {"Label14", 56, 25},  {"Label1", 88, 25},   {"Label15", 120, 17}, {"Label2", 144, 17}, {"Label3", 168, 25},
            {"Label4", 200, 17},  {"Label5", 224, 25},  {"Label6", 256, 17},  {"Label7", 280, 25}, {"Label11", 312, 17},
            {"Label10", 336, 25}, {"Label13", 368, 25}, {"Label12", 392, 25}, {"Label9", 424, 25}};
        // Every item sits at x 20 with width 337, and each top is the previous top plus its height
        // plus 7, e.g. 56 + 25 + 7 = 88.
        for (const auto &[name, top, height] : items) {
            QVERIFY2(label(name), name);
            QCOMPARE(label(name)->geometry(), QRect(20, top, 337, height));
            QVERIFY(label(name)->text().startsWith(u"○　"_s));
        }
        QCOMPARE(label("Label1")->text(),
                 u"○　検査を中断するときは、[Shift]キーを押しながら[Esc]キーを押してください"_s);
        QCOMPARE(label("Label11")->text(), u"○　コンピュータ画面と顔の距離は５０cmぐらいにしてください"_s);
        QCOMPARE(
            label("Label9")->text(),
            u"○　指導をしても離席などのため一定時間（１０問くらいを目安に）検査が出来なかった場合は中止してください"_s);
        QCOMPARE(step0.sbnSoundCheck->text(), u"　サウンドチェック"_s);
        QCOMPARE(step0.sbnSoundCheck->geometry(), QRect(8, 476, 241, 25));
        QVERIFY(!step0.sbnSoundCheck->icon().isNull());
        QCOMPARE(step0.sbnClose->text(), u"閉じる"_s);
        QCOMPARE(step0.sbnClose->geometry(), QRect(260, 476, 109, 25));

        // The sheet with its shadow to the lower right.
        const QImage image = step0.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.pixel(8, 300), qRgb(0, 0, 0));       // outline
        QCOMPARE(image.pixel(12, 51), qRgb(255, 255, 255)); // sheet between heading and first item
        QCOMPARE(image.pixel(370, 300), qRgb(0, 0, 0));     // shadow right of the sheet
        QCOMPARE(image.pixel(200, 467), qRgb(0, 0, 0));     // shadow below it
    }

    void soundCheck_playsTheFirstToneOnEveryPress_closeCloses()
    {
        FakeSound sound;
        TfrmStep0 step0(sound);
        step0.show();
        QVERIFY(step0.lblNoSound->isHidden());
        QTest::mouseClick(step0.sbnSoundCheck, Qt::LeftButton);
        QTest::mouseClick(step0.sbnSoundCheck, Qt::LeftButton);
        // Every press plays the first tone again, so two presses log S1 twice rather than stepping
        // through a sequence.
        QCOMPARE(sound.played, (QStringList{u"S1"_s, u"S1"_s}));
        QTest::mouseClick(step0.sbnClose, Qt::LeftButton);
        QVERIFY(!step0.isVisible());
        step0.show();
        // Reopening after close keeps the base height when no refresh note was added.
        QCOMPARE(step0.height(), 509);

        // Without a sound device the sheet says that the tones will be silent.
        NoDevice silent;
        TfrmStep0 warned(silent);
        warned.show();
        QVERIFY(warned.lblNoSound->isVisible());
        QCOMPARE(warned.lblNoSound->text(), u"サウンドデバイスが見つかりません。音は出ません。"_s);
        // The warning must fit inside the sheet's own rectangle, not be clipped.
        QVERIFY(warned.rect().contains(warned.lblNoSound->geometry()));

        // A screen on which 100 ms is no whole number of frames: the sheet says what a stimulus will be, below
        // the sound note, and grows by a line for it.
        QCOMPARE(TfrmStep0::RefreshNote(60), QString());
        // 59.94 Hz gives 5.994 frames per 100 ms; 6 frames last 100.1 ms, which is close enough
        // that no note is shown.
        QCOMPARE(TfrmStep0::RefreshNote(59.94), QString()); // 6 frames are 100.1 ms
        // A rate of zero yields no note.
        QCOMPARE(TfrmStep0::RefreshNote(0), QString());
        // 144 Hz gives 14.4 frames, rounded to 14, and 14 / 144 s is 97.2 ms.
        QCOMPARE(TfrmStep0::RefreshNote(144), u"画面 144 Hz：刺激は 14 フレーム（97.2 ms）表示され、記録されます"_s);
        // 75 Hz gives 7.5 frames, rounded up to 8, and 8 / 75 s is 106.7 ms.
        warned.SetRefreshRate(75);
        QVERIFY(warned.lblRefresh->isVisible());
        QVERIFY(warned.lblRefresh->text().contains(u"8 フレーム（106.7 ms）"_s));
        QCOMPARE(warned.height(), 509 + 14);
        QVERIFY(!warned.lblRefresh->geometry().intersects(warned.lblNoSound->geometry()));
        QVERIFY(warned.lblRefresh->geometry().bottom() < warned.sbnClose->geometry().top());
        QVERIFY(warned.rect().contains(warned.sbnClose->geometry()));
        // 120 Hz gives exactly 12 frames, so the note hides and the sheet shrinks back.
        warned.SetRefreshRate(120);
        QVERIFY(warned.lblRefresh->isHidden());
        QCOMPARE(warned.height(), 509);
    }
};

// QTEST_MAIN is used because the sheet is a widget and needs an application object.
QTEST_MAIN(Step0Test)
#include "tst_step0.moc"
