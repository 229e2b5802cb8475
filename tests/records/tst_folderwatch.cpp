#include "../ChildTests.h"
#include "Errors.h"
#include "FolderWatch.h"
#include "TestFile.h"
#include "TestStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace vigix;

namespace {

// A test of `rounds` rounds as the program stores it.
QByteArray testBytes(const QString &number, const QString &name, int rounds)
{
    return vigix::testing::CircleTest(number, name, rounds).Encode(number);
}

void write(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    QVERIFY(file.open(mode));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList listed(const TTestStore &store)
{
    QStringList rows;
    for (const TStoredTest &test : store.Tests())
        rows << (test.Readable() ? u"%1 %2 %3"_s.arg(test.Number, test.Info.Shimei1).arg(test.Rounds)
                                 : test.Number + u" 読めません"_s);
    return rows;
}

} // namespace

// The list follows the folder: tests copied in, stored by another computer, half-written, removed; over the
// system's notifications and, on a share where none come, over the slow poll.
class FolderWatchTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void notifications_testsComeGoAndChange_theListFollows_halfWrittenReadWhole()
    {
        QTemporaryDir root;
        const QString folder = root.path() + u'/';
        TTestStore store;
        store.Open(folder);
        TFolderWatch watch(store);
        watch.SetIntervals(20, TFolderWatch::DefaultPollMs, 50);
        QVERIFY(watch.Notifying());
        QSignalSpy changed(&store, &TTestStore::ListChanged);

        // A test copied in.
        write(folder + u"1001.txt"_s, testBytes(u"1001"_s, u"山田"_s, 500));
        QVERIFY(changed.wait());
        QCOMPARE(listed(store), QStringList{u"1001 山田 500"_s});

        // A copy caught half-way: listed as it is, then whole once the copy has ended. Writing into a file
        // already there brings no notification of the folder; the look that follows a change reads it again.
        const QByteArray whole = testBytes(u"1002"_s, u"佐藤"_s, 500);
        const qsizetype half = whole.indexOf('\n') + 1 + 60 * 40;
        write(folder + u"1002.txt"_s, whole.left(half));
        QTRY_COMPARE(listed(store).value(1).section(u' ', 0, 1), u"1002 佐藤"_s);
        QVERIFY(listed(store).value(1) != u"1002 佐藤 500"_s);
        write(folder + u"1002.txt"_s, whole.mid(half), QIODevice::Append);
        QTRY_COMPARE(listed(store), (QStringList{u"1001 山田 500"_s, u"1002 佐藤 500"_s}));

        // A file being created empty is a row of its own until it is written.
        write(folder + u"1003.txt"_s, QByteArray());
        QTRY_COMPARE(listed(store).value(2), u"1003 読めません"_s);
        write(folder + u"1003.txt"_s, testBytes(u"1003"_s, u"鈴木"_s, 22));
        QTRY_COMPARE(listed(store).value(2), u"1003 鈴木 22"_s);

        // Removed while listed (deleted on another computer), and corrected there.
        QVERIFY(QFile::rename(folder + u"1001.txt"_s, folder + u"1001.del"_s));
        QTRY_COMPARE(listed(store).size(), 2);
        QCOMPARE(listed(store).first(), u"1002 佐藤 500"_s);
        write(folder + u".1002.tmp"_s, testBytes(u"1002"_s, u"佐藤（訂正）"_s, 500));
        QCOMPARE(std::rename(QFile::encodeName(folder + u".1002.tmp"_s).constData(),
                             QFile::encodeName(folder + u"1002.txt"_s).constData()),
                 0);
        QTRY_COMPARE(listed(store).first(), u"1002 佐藤（訂正） 500"_s);

        // What the store did itself is listed already: a look then finds nothing new and signals nothing.
        TTestFile test;
        store.ReadTest(test, u"1003"_s);
        test.Info.Kensabangou = u"1004"_s;
        changed.clear();
        store.StoreNewTest(test);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!store.RefreshIfChanged());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(listed(store).last(), u"1004 鈴木 22"_s);
    }

    // A share where no notification comes: the poll finds the test; the folder going offline and coming back is
    // told once and then followed; nothing is looked at while a section runs, and everything once it ends.
    void poll_onAShareWithoutNotifications_offlineAndBack_pausedDuringASection()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(u"share/vigix/"_s);
        QVERIFY(QDir().mkpath(folder));
        TTestStore store;
        store.Open(folder);
        TFolderWatch watch(store);
        watch.SetNotificationsAllowed(false);
        watch.SetIntervals(TFolderWatch::DefaultSettleMs, 30, 30);
        QVERIFY(!watch.Notifying());
        QSignalSpy changed(&store, &TTestStore::ListChanged);

        write(folder + u"1001.txt"_s, testBytes(u"1001"_s, u"山田"_s, 500));
        QVERIFY(changed.wait());
        QCOMPARE(listed(store), QStringList{u"1001 山田 500"_s});

        // Offline: the list empties with the reason, once, however often the poll looks.
        QVERIFY(QDir().rename(root.filePath(u"share"_s), root.filePath(u"share-offline"_s)));
        changed.clear();
        QVERIFY(watch.Check());
        QVERIFY(store.Tests().isEmpty());
        QVERIFY2(store.ListError().contains(u"接続できません"_s), qPrintable(store.ListError()));
        QVERIFY(!watch.Check());
        QVERIFY(!watch.Check());
        QCOMPARE(changed.count(), 1);
        // Back, with a test stored meanwhile by another computer.
        write(root.filePath(u"share-offline/vigix/1002.txt"_s), testBytes(u"1002"_s, u"佐藤"_s, 500));
        QVERIFY(QDir().rename(root.filePath(u"share-offline"_s), root.filePath(u"share"_s)));
        QVERIFY(watch.Check());
        QCOMPARE(listed(store), (QStringList{u"1001 山田 500"_s, u"1002 佐藤 500"_s}));
        QVERIFY(store.ListError().isEmpty());

        // While a section runs, no look at all; when it ends, one at once.
        watch.Pause();
        watch.Pause(); // a second section started over the first
        write(folder + u"1003.txt"_s, testBytes(u"1003"_s, u"鈴木"_s, 500));
        changed.clear();
        QVERIFY(!watch.Check());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(listed(store).size(), 2);
        watch.Resume();
        QCOMPARE(changed.count(), 0); // still one section open
        watch.Resume();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(listed(store).last(), u"1003 鈴木 500"_s);
    }

    // The folder removed and made again (a share remounted): the poll finds both, and notifications come again for
    // the new folder. (The store holds the old one open, so its removal is not notified.)
    void folderReplaced_notificationsComeAgain()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(u"vigix/"_s);
        QVERIFY(QDir().mkpath(folder));
        TTestStore store;
        store.Open(folder);
        TFolderWatch watch(store);
        watch.SetIntervals(20, TFolderWatch::DefaultPollMs, 50);
        QSignalSpy changed(&store, &TTestStore::ListChanged);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(watch.Check());
        QVERIFY(!store.ListError().isEmpty());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(watch.Check()); // the poll's look
        QVERIFY(watch.Notifying());
        changed.clear();
        write(folder + u"1001.txt"_s, testBytes(u"1001"_s, u"山田"_s, 500));
        QVERIFY(changed.wait());
        QCOMPARE(listed(store), QStringList{u"1001 山田 500"_s});
    }
};

QTEST_GUILESS_MAIN(FolderWatchTest)
#include "tst_folderwatch.moc"
