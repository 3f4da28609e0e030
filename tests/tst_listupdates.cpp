// The filter lists kept current from their publishers, on the whole program as it starts: its
// command line, its window and engine, and the publishers faked on 127.0.0.1 (FakeSites),
// reached through https_proxy as a user's proxy setting, in TLS under the run's authority, which
// OpenSSL is told of as a user tells it (SSL_CERT_FILE). Each row is one start of the program in
// a process of its own, with a cache folder of its own: empty, or as the first start left it.
// What reached the publishers, what a pane's page got through, and what the help says.
#include "FakeSites.h"
#include "TestSupport.h"

#include "app/HelpViewer.h"
#include "app/TApplication.h"
#include "app/TolvaneMain.h"
#include "engine/ContentBlocker.h"
#include "engine/PaneProfile.h"
#include "main/Ttolvane.h"
#include "updates/ListStore.h"
#include "updates/ListUpdater.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// The list the publisher adds a rule to, and serves wrongly in the rows that say how.
const QByteArray kList = "privacy.min.txt";
const QByteArray kNewHost = "listed-tracker.example";

using Publish = FakeSites::Publish;

struct Row {
    const char* name = "";
    // Expected in the help.
    const char* helpSays = "";
    // Expected in the help after the first check, when the publisher then serves the genuine
    // list for Update Filter Lists Now.
    const char* firstSays = nullptr;
    QStringList arguments = {};
    // The program's clock this many days ahead: past every list's lifetime.
    int daysLater = 14;
    Publish publish = Publish::Fresh;
    // The cache folder as the first start left it, else empty.
    bool firstStartsCache = true;
    // The publishers cannot be reached.
    bool down = false;
    // The user chooses Help > Update Filter Lists Now once the first check is over.
    bool updateNow = false;
    // Expected: a publisher is asked; the new rule's host is kept from the pane.
    bool asks = true;
    bool blocked = true;
};

const Row kRows[] = {
    {.name = "first start fetches, then blocks the new rule",
     .helpSays = "a new copy from ublockorigin.github.io",
     .daysLater = 0,
     .firstStartsCache = false},
    {.name = "lists still fresh: nothing is fetched",
     .helpSays = "a new copy from ublockorigin.github.io",
     .daysLater = 0,
     .asks = false},
    {.name = "Update Filter Lists Now asks whether they changed",
     .helpSays = "ublockorigin.github.io said it has not changed",
     .daysLater = 0,
     .updateNow = true},
    {.name = "publishers down: the cached copy still blocks",
     .helpSays = "could not be reached through the proxy",
     .down = true},
    {.name = "a web page instead of the list is refused",
     .helpSays = "refused, what it sent is not a filter list",
     .publish = Publish::Garbage},
    {.name = "a truncated list is refused",
     .helpSays = "refused, the download ended early",
     .publish = Publish::Truncated},
    {.name = "a 50 MB answer is refused",
     .helpSays = "more than the 20.0 MB Tolvane takes",
     .publish = Publish::Huge},
    {.name = "a tenth of the rules is refused",
     .helpSays = "fewer than half",
     .publish = Publish::Tenth},
    {.name = "a 200 MB answer packed small is refused",
     .helpSays = "unpacks to more than",
     .publish = Publish::Bomb},
    // Judged by the shipped copy: an inflated answer taken would have the genuine list after
    // it refused as too small, for good.
    {.name = "an inflated list is refused, the genuine one after it taken",
     .helpSays = "a new copy from ublockorigin.github.io",
     .firstSays = "times the",
     .publish = Publish::Inflated,
     .firstStartsCache = false,
     .updateNow = true},
    {.name = "--no-list-updates fetches nothing",
     .helpSays = "Fetching is off",
     .arguments = {"--no-list-updates"},
     .firstStartsCache = false,
     .asks = false,
     .blocked = false},
};

// A result page that asks for the new rule's host, and says when it has loaded.
const QByteArray kPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                         "<title>eBay with a tracker</title></head><body>"
                         "<img src=\"https://listed-tracker.example/pixel.gif\">"
                         "<img src=\"/img/lot.png\">"
                         "<script>window.addEventListener('load', function () {"
                         " fetch('/api/done').catch(function () {}); });</script>"
                         "</body></html>";

const Row* childRow = nullptr;

bool CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// One start of the program, from inside it: the test runs once its event loop does.
class ListUpdatesRun : public QObject {
    Q_OBJECT

    bool arrived(const QByteArray& host, const QByteArray& path) const {
        const QList<FakeSites::Request> asked = sites_.requestsTo(host);
        return std::any_of(asked.begin(), asked.end(),
                           [&](const FakeSites::Request& r) { return r.target.startsWith(path); });
    }

    const Row& row_;
    FakeSites& sites_;

public:
    ListUpdatesRun(const Row& row, FakeSites& sites)
        : row_(row)
        , sites_(sites) {}

private Q_SLOTS:
    void start() {
        auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
        ContentBlocker* blocker = PaneProfile::Shared()->blocker();
        ListUpdater* updates = app->ListUpdates();
        QCOMPARE(updates != nullptr, !row_.arguments.contains(QStringLiteral("--no-list-updates")));
        QTRY_VERIFY_WITH_TIMEOUT(blocker->ReadySent(), 60000);
        if (updates)
            QTRY_VERIFY_WITH_TIMEOUT(updates->Rounds() >= 1 && !blocker->IsRereading(), 180000);
        auto* now = tolvane->findChild<QAction*>(QStringLiteral("UpdateLists1"));
        QVERIFY(now);
        QCOMPARE(now->isEnabled(), updates != nullptr);
        if (row_.firstSays) {
            const QString said = updates->StatusHtml();
            QVERIFY2(said.contains(QLatin1String(row_.firstSays)), qPrintable(said));
            QVERIFY2(said.contains(QLatin1String("refused the copy")), qPrintable(said));
            sites_.setPublishing(kList, Publish::Fresh);
        }
        if (row_.updateNow) {
            sites_.clear();
            now->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(updates->Rounds() >= 2 && !blocker->IsRereading(), 180000);
        }

        // What reached the publishers, and that it carried nothing of the user's.
        const QList<QByteArray> publishers = sites_.publisherHosts();
        qsizetype tunnels = 0;
        for (const FakeSites::Request& t : sites_.tunnels())
            tunnels += publishers.contains(t.host) ? 1 : 0;
        QCOMPARE(tunnels > 0, row_.asks);
        // Each address at most once a check: no retrying in a loop.
        QVERIFY2(tunnels <= sites_.publishedAddresses() * (row_.updateNow ? 2 : 1),
                 qPrintable(QString::number(tunnels)));
        // The publisher's own date for the lists, as it gave it in its Last-Modified.
        const QByteArray lastModified =
            QLocale::c()
                .toString(QDateTime::fromSecsSinceEpoch(
                              qEnvironmentVariableIntValue("TOLVANE_LISTS_PUBLISHED"))
                              .toUTC(),
                          QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                .toLatin1();
        qsizetype conditional = 0;
        for (const FakeSites::Request& r : sites_.requests()) {
            if (!publishers.contains(r.host))
                continue;
            QVERIFY(r.secure);
            QVERIFY2(FakeSites::headerOf(r, "Cookie").isEmpty(), r.headers.constData());
            QCOMPARE(FakeSites::headerOf(r, "User-Agent"), QByteArray("Tolvane/1.0"));
            QVERIFY2(FakeSites::headerOf(r, "Accept-Language") == "*", r.headers.constData());
            if (FakeSites::headerOf(r, "If-None-Match").isEmpty())
                continue;
            ++conditional;
            // "Changed since?" asks with both of the publisher's tags, its date as it gave it.
            QCOMPARE(FakeSites::headerOf(r, "If-Modified-Since"), lastModified);
        }
        // A cached copy is asked after as "changed since?": the first start's, or this one's
        // own first check's.
        QCOMPARE(conditional > 0,
                 row_.asks && (row_.firstStartsCache || row_.updateNow) && !row_.down);

        // A page in a pane asks for the new rule's host: the lists in force decide.
        sites_.clear();
        sites_.serveOnce("search.ebay.com", kPage);
        tolvane->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("lamp"));
        QTest::mouseClick(tolvane->findChild<QPushButton*>(QStringLiteral("Button1")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(arrived("search.ebay.com", "/api/done"), 60000);
        QVERIFY(testsupport::answersScript(tolvane->CppWebBrowser1));
        const bool reached = !sites_.requestsTo(kNewHost).isEmpty() || sites_.tunnelled(kNewHost);
        QCOMPARE(reached, !row_.blocked);

        // The help says how the lists are kept, and how the last fetch went.
        tolvane->findChild<QAction*>(QStringLiteral("Contents1"))->trigger();
        HelpViewer* viewer = app->Help();
        QVERIFY(viewer);
        viewer->browser()->setSource(QUrl(QStringLiteral("tolvane-blocking.html")));
        const QString text = viewer->browser()->toPlainText().simplified();
        if (!text.contains(QLatin1String(row_.helpSays)))
            qInfo("%s", qPrintable(text));
        QVERIFY2(text.contains(QLatin1String(row_.helpSays)), row_.helpSays);
        QVERIFY2(text.contains(QStringLiteral("Privacy: ")), qPrintable(text));
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        testsupport::saveScreenshot(
            viewer, QStringLiteral("listupdates-help-%1.png").arg(int(&row_ - kRows)));
        viewer->close();
    }
};

// In the program's process, as its application object comes up: the publishers, and the test
// once the event loop runs.
void startRun() {
    if (!childRow)
        return;
    auto* sites = new FakeSites(QCoreApplication::instance());
    // Published once for the whole run, as lists are: a later start finds them unchanged.
    sites->publishLists(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("filters")),
        QDateTime::fromSecsSinceEpoch(qEnvironmentVariableIntValue("TOLVANE_LISTS_PUBLISHED")));
    sites->addRule(kList, "||" + kNewHost + '^');
    sites->setPublishing(kList, childRow->publish);
    if (childRow->down)
        for (const QByteArray& host : sites->publisherHosts())
            sites->setTls(host, FakeSites::Tls::None);
    // The user's proxy setting: the program knows nothing else of the fake.
    qputenv("https_proxy", "http://127.0.0.1:" + QByteArray::number(sites->port()));
    testsupport::routeEngineTo(sites->proxySwitch());
    auto* start = new QTimer(sites);
    start->setSingleShot(true);
    QObject::connect(start, &QTimer::timeout, sites, [sites] {
        ListUpdatesRun run(*childRow, *sites);
        char name[] = "tst_listupdates";
        char* argv[] = {name, nullptr};
        const int failures = QTest::qExec(&run, 1, argv);
        QCoreApplication::exit(failures == 0 ? 0 : 3);
    });
    start->start(0);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startRun)

class ListUpdatesTest : public QObject {
    Q_OBJECT

    static constexpr int kAtOnce = 4;

    struct Start {
        std::unique_ptr<QTemporaryDir> cache;
        std::unique_ptr<QProcess> program;
        QByteArray output;
        // Where a start that hung stood, for the end of the log.
        QString hung;
    };
    // The first start's cache folder, then the other starts, a few at a time.
    QTemporaryDir firstCache_;
    const qint64 published_ = QDateTime::currentSecsSinceEpoch();
    std::map<int, Start> starts_;
    int nextStart_ = 1;

    bool launch(int row) {
        Start& s = starts_[row];
        s.cache = std::make_unique<QTemporaryDir>();
        s.program = std::make_unique<QProcess>();
        if (kRows[row].firstStartsCache && !CopyTree(firstCache_.path(), s.cache->path()))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVANE_LISTS_ROW"), QString::number(row));
        env.insert(QStringLiteral("TOLVANE_LISTS_PUBLISHED"), QString::number(published_));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), s.cache->path());
        env.insert(
            QStringLiteral("SSL_CERT_FILE"),
            QDir(qEnvironmentVariable("TOLVANE_TEST_CA")).filePath(QStringLiteral("ca.pem")));
        s.program->setProcessEnvironment(env);
        s.program->setProcessChannelMode(QProcess::MergedChannels);
        // Every start's output is read as it comes, so that none waits on a full pipe while
        // another is waited for.
        QProcess* program = s.program.get();
        connect(program, &QProcess::readyRead, this,
                [&s, program] { s.output += program->readAll(); });
        s.program->start(QCoreApplication::applicationFilePath(), {});
        return true;
    }
    static QByteArray Run(const QString& program, const QStringList& arguments) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        if (!p.waitForFinished(60000))
            p.kill();
        return p.readAll();
    }
    // What it printed last, its processes (a child stuck between fork and exec keeps its
    // parent's name), and each thread's innermost frames.
    static QString Hung(qint64 pid, const QByteArray& output) {
        QString out = QStringLiteral("  it printed last:\n");
        const QList<QByteArray> printed = output.trimmed().split('\n');
        for (const QByteArray& line : printed.mid(std::max<qsizetype>(0, printed.size() - 12)))
            out += QStringLiteral("  | ") + QString::fromLocal8Bit(line.left(160)) + '\n';
        out += QStringLiteral("  its processes:\n");
        QStringList tree{QString::number(pid)};
        for (const qint64 child : testsupport::descendantsOf(pid))
            tree << QString::number(child);
        for (const QByteArray& line :
             Run(QStringLiteral("ps"),
                 {QStringLiteral("-o"), QStringLiteral("pid=,ppid=,stat=,wchan:22=,etimes=,args="),
                  QStringLiteral("-p"), tree.join(QLatin1Char(','))})
                 .trimmed()
                 .split('\n'))
            out +=
                QStringLiteral("  | ") + QString::fromLocal8Bit(line.simplified().left(160)) + '\n';
        // The window's thread first and deeper; the others' innermost frames.
        QStringList threads;
        for (const QByteArray& line :
             Run(QStringLiteral("gdb"),
                 {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                  QStringLiteral("-ex"), QStringLiteral("thread apply all bt 20")})
                 .split('\n')) {
            if (line.startsWith("Thread "))
                threads << QString();
            else if (threads.isEmpty() || !line.startsWith('#'))
                continue;
            const qsizetype shown = threads.last().count(QLatin1Char('\n'));
            if (shown <= (line.startsWith("Thread 1 ") ||
                                  threads.last().startsWith(QLatin1String("  | Thread 1 "))
                              ? 20
                              : 3))
                threads.last() +=
                    QStringLiteral("  | ") + QString::fromLocal8Bit(line.left(140)) + '\n';
        }
        std::stable_partition(threads.begin(), threads.end(), [](const QString& t) {
            return t.startsWith(QLatin1String("  | Thread 1 "));
        });
        out += QStringLiteral("  its threads:\n") + threads.join(QString());
        return out;
    }
    // Waits for the row's start to end, starting others meanwhile.
    bool finish(int row, QString* output) {
        Start& s = starts_.at(row);
        QProcess* program = s.program.get();
        QDeadlineTimer deadline(240000);
        while (program->state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(50);
        const bool ended = program->state() == QProcess::NotRunning;
        if (!ended) {
            s.output += program->readAll();
            s.hung = Hung(program->processId(), s.output);
            program->kill();
            program->waitForFinished(10000);
        }
        s.output += program->readAll();
        *output = QString::fromLocal8Bit(s.output);
        if (!ended)
            *output += QStringLiteral("\n(still running after 240 s: ended)\n");
        return ended && program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0;
    }

    // What a failed start said of its failure, for the end of the log: a long log is read
    // from its end.
    static QString Summary(const char* row, const QString& output) {
        QString out = QStringLiteral("start \"%1\" failed:\n").arg(QLatin1String(row));
        for (const QString& line : output.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("FAIL!")) || line.contains(QLatin1String("Loc: [")) ||
                line.contains(QLatin1String("still running")) ||
                line.contains(QLatin1String("Sanitizer")) ||
                line.contains(QLatin1String("runtime error")))
                out += QStringLiteral("  ") + line.trimmed() + QLatin1Char('\n');
        return out;
    }
    QStringList failed_;

private Q_SLOTS:
    void initTestCase() { QVERIFY(testsupport::trustTestAuthority()); }
    void cleanupTestCase() {
        for (const QString& summary : std::as_const(failed_))
            (void)std::fputs(qPrintable(summary), stdout);
    }

    void start_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRows)); ++i)
            QTest::newRow(kRows[i].name) << i;
    }
    void start() {
        QFETCH(int, row);
        if (row == 0)
            QVERIFY(launch(0));
        // Once the first start has filled its cache, the others run side by side.
        while (row > 0 && nextStart_ < int(std::size(kRows)) && nextStart_ < row + kAtOnce)
            QVERIFY(launch(nextStart_++));
        QString output;
        const bool passed = finish(row, &output);
        (void)std::fputs(qPrintable(output), stdout);
        if (!passed)
            failed_ << Summary(kRows[row].name, output) + starts_.at(row).hung;
        QVERIFY2(passed, "the program's run failed (its output is above)");
        const QString cached =
            QDir(starts_.at(row).cache->path()).filePath(QStringLiteral("tolvane/filters"));
        if (row == 0) {
            QFile list(QDir(cached).filePath(QString::fromLatin1(kList)));
            QVERIFY(list.open(QIODevice::ReadOnly));
            QVERIFY(list.readAll().contains("||" + kNewHost + '^'));
            QVERIFY(CopyTree(starts_.at(row).cache->path(), firstCache_.path()));
        }
        // Fetching off, nothing is written.
        if (kRows[row].arguments.contains(QStringLiteral("--no-list-updates")))
            QVERIFY(!QFileInfo::exists(cached));
        starts_.erase(row);
    }
};

int main(int argc, char* argv[]) {
    const QByteArray row = qgetenv("TOLVANE_LISTS_ROW");
    if (!row.isEmpty()) {
        childRow = &kRows[row.toInt()];
        ListStore::SetClockOffsetForTests(qint64(childRow->daysLater) * 86400);
        // The first check at once, at no random moment: the schedule's own lengths stay.
        ListUpdater::Timing timing;
        timing.firstCheck = std::chrono::milliseconds(0);
        timing.firstCheckSpread = std::chrono::milliseconds(0);
        timing.spread = 0;
        ListUpdater::SetTimingForTests(timing);
        std::vector<QByteArray> arguments{QByteArray(argv[0])};
        for (const QString& a : childRow->arguments)
            arguments.push_back(a.toLocal8Bit());
        std::vector<char*> pointers;
        pointers.reserve(arguments.size() + 1);
        for (QByteArray& a : arguments)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        return TolvaneMain(int(arguments.size()), pointers.data());
    }
    QCoreApplication app(argc, argv);
    ListUpdatesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_listupdates.moc"
