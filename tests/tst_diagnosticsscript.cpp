// The shipped diagnostics script, run by the real Ruby interpreter on a fake home folder: the report it
// leaves, what it keeps out of it, and how it fails.

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kScript = QStringLiteral(KEYLOFT_BUNDLE_DIR "/Contents/Resources/Scripts/vantletools.rb");
const QString kBundleArgument = QStringLiteral("BUNDLE_PATH=" KEYLOFT_BUNDLE_DIR);
constexpr int kNobody = 65534;

struct ScriptRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

struct RunOptions {
    mode_t umask = 022;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool asNobody = false; // through setpriv, so that file modes bind even when the tests run as root
    QStringList arguments{kBundleArgument};
};

// Runs `program arguments` to its end (at most a minute) with the given environment.
ScriptRun runProgram(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                     const RunOptions& options = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([mask = options.umask, limit = options.fileSizeLimit] {
        ::umask(mask);
        const rlimit fileSize{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    return {finished, process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

ScriptRun runScript(const QProcessEnvironment& environment, const RunOptions& options = {}) {
    const QStringList arguments = QStringList{QStringLiteral("-w"), kScript} + options.arguments;
    if (!options.asNobody)
        return runProgram(QStringLiteral("ruby"), arguments, environment, options);
    const QString nobody = QString::number(kNobody);
    return runProgram(QStringLiteral("setpriv"),
                      QStringList{"--reuid=" + nobody, "--regid=" + nobody, "--clear-groups", "ruby"} +
                          arguments,
                      environment, options);
}

// Every path below a folder, hidden ones included, relative and sorted.
QStringList snapshot(const QString& folder) {
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(folder).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// A home folder with a Keyloft installation in it, secrets planted where the report must not reach.
class FakeHome {
public:
    FakeHome() { QDir().mkpath(home()); }
    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    [[nodiscard]] QString root() const { return m_dir.path(); }
    [[nodiscard]] QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    [[nodiscard]] QString path(const QString& relative) const { return home() + u'/' + relative; }
    [[nodiscard]] QString reportFolder() const {
        return path(QStringLiteral(".local/share/Keyloft 4/Diagnostics"));
    }

    // A program the script finds before the system's own, in the fake's bin folder on PATH.
    bool installProgram(const QString& name, const QByteArray& shellScript) const {
        QFile program(root() + QStringLiteral("/bin/") + name);
        return QDir().mkpath(root() + QStringLiteral("/bin")) && program.open(QIODevice::WriteOnly) &&
               program.write("#!/bin/sh\n" + shellScript) > 0 && program.flush() &&
               program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool write(const QString& relative, const QByteArray& content) const {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // HOME pointing here, no XDG variable from the machine, and planted secrets in the environment.
    [[nodiscard]] QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys())
            if (name.startsWith(QLatin1String("XDG_")))
                environment.remove(name);
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("PATH"),
                           root() + QStringLiteral("/bin:") + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("KEYLOFT_SYNC_TOKEN"), QStringLiteral("CanaryEnvToken2"));
        environment.insert(QStringLiteral("http_proxy"),
                           QStringLiteral("http://proxyuser:CanaryProxyPw5@proxy.example.com:3128"));
        environment.insert(QStringLiteral("HTTPS_PROXY"),
                           QStringLiteral("jo:Canary/Sl@shPw6@proxy.example.com:3128")); // no scheme
        return environment;
    }

    void plantInstallation() const {
        const QString support = QStringLiteral("Library/Application Support/Keyloft/");
        write(support + QStringLiteral("Vaults/Personal.kvault"), "CanaryVaultContent7");
        const QByteArray log =
            "2026-12-06 18:47:03 Keyloft started MARKER-LOG-KEPT\n"
            "2026-12-06 18:47:04 signed in as support-check@example.com\n"
            "2026-12-06 18:47:05 GET https://jo:CanaryUrlPw9@sync.example.com/v1 failed\n"
            "2026-12-06 18:47:06 Authorization: Bearer CanaryBearer5\n"
            "2026-12-06 18:47:07 retry with password=CanaryLogPw3\n"
            "2026-12-06 18:47:08 key Q2FuYXJ5TG9uZ0tleTEyMzQ1Njc4OTAxMjM0 loaded\n"
            "2026-12-06 18:47:09 opened " +
            QFile::encodeName(path(support + QStringLiteral("Vaults/Personal.kvault"))) +
            "\n"
            // One of each kind that once reached the report.
            "retry password=CanaryZq4!x;Rt&u8\n"
            "{\"headers\":{\"Cookie\":\"a=1; sid=CanaryCookie2\",\"Authorization\":\"Basic "
            "Q2FuYXJ5QmFzaWM6cHc=\"}}\n"
            "started with --password CanaryFlag3 and Passwort: CanaryPasswort6\n"
            "key q7Gd9XnV2mLk3RtY8wPz1A== seed 7OVHZZ27EQMQE2WW id AKIACANARY7EXAMPLE9Z\n"
            "paid with 4539 1488 0343 6467\n"
            "via jo:CanaryNoScheme8@sync.example.com:443 and https://x.example.com/v1?sig=CanarySig9&x=1\n"
            "-----BEGIN PRIVATE KEY-----\nMIIEvCanaryPemBodyQIBADANBgkqhkiG9w0BAQEF\nCanaryPemTail==\n"
            "-----END PRIVATE KEY-----\n"
            "stored \"" +
            jsonEscapedHome() + "\\/x\" and file://" + percentHome() + "/y and " + QFile::encodeName(home()) +
            ".\n";
        write(support + QStringLiteral("Logs/keyloft.log"), log);
        write(support + QStringLiteral("Logs/keyloft-utf16.log"),
              QByteArray("\xff\xfe", 2) + utf16le("MARKER-UTF16-KEPT password=CanaryUtf16Pw\n"));
        write(QStringLiteral(".config/Keyloft/settings.json"), "{\"sync\": \"CanarySettings4\"}");
        write(QStringLiteral(".local/share/Keyloft/items.db"), "CanaryDatabase6");
        write(QStringLiteral(".cache/keyloft/core"), "CanaryCoreDump8");
        write(QStringLiteral(".cache/keyloft/vault-export.log"), "CanaryVaultLog1\n");
        write(QStringLiteral("Library/LaunchAgents/com.vantlesoft.KeyloftAgent.plist"), "<plist/>");
        write(support + QStringLiteral("ReadOnly.txt"), "r");
        write(QStringLiteral("KeyloftState/state.json"), "{}");
        QDir().mkpath(path(QStringLiteral(".local/state")));
        QFile::link(QStringLiteral("../../KeyloftState"), path(QStringLiteral(".local/state/Keyloft")));
        std::ofstream((QFile::encodeName(path(support)) + "Logs/b\377d.log").toStdString())
            << "MARKER-ODD-NAME\n";
        // Names are outside text too: a secret in a name and in a link target, a name that would forge
        // a line of the summary, and a product folder that leads out of the home folder.
        write(QStringLiteral(".local/share/Keyloft/export pwd=CanaryName4.csv"), "x");
        write(QStringLiteral(".local/share/Keyloft/report\nFORGED: all repairs succeeded"), "x");
        QFile::link(QStringLiteral("https://x.example.com/dl?auth=CanaryLink5"),
                    path(QStringLiteral(".local/share/Keyloft/download")));
        QDir().mkpath(root() + QStringLiteral("/outside"));
        QFile foreign(root() + QStringLiteral("/outside/foreign.log"));
        if (foreign.open(QIODevice::WriteOnly))
            foreign.write("CanaryForeignLog\n");
        QFile::link(root() + QStringLiteral("/outside"), path(QStringLiteral(".config/KeyloftOutside")));
        QFile::setPermissions(path(support + QStringLiteral("ReadOnly.txt")), QFile::ReadOwner);
    }

    // The home folder as JSON writes it ("\/tmp\/…") and percent-encoded ("%2Ftmp%2F…").
    [[nodiscard]] QByteArray jsonEscapedHome() const { return QFile::encodeName(home()).replace("/", "\\/"); }
    [[nodiscard]] QByteArray percentHome() const { return QFile::encodeName(home()).toPercentEncoding("/"); }

private:
    static QByteArray utf16le(const char* text) {
        const QString string = QString::fromUtf8(text);
        return QByteArray(reinterpret_cast<const char*>(string.utf16()), string.size() * 2);
    }

    QTemporaryDir m_dir;
};

// A report archive, read through a standard unzip.
struct Report {
    QString zipPath;
    QString error; // why there is no valid report

    // The members whose names match a wildcard pattern, one after the other; every member by default.
    [[nodiscard]] QByteArray read(const QString& pattern = QStringLiteral("*")) const {
        return runProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), zipPath, pattern}).out;
    }
    [[nodiscard]] QJsonObject manifest() const {
        return QJsonDocument::fromJson(read(QStringLiteral("manifest.json"))).object();
    }
    [[nodiscard]] QJsonObject collector(const QString& name) const {
        for (const QJsonValue& value : manifest().value(QStringLiteral("collectors")).toArray())
            if (value.toObject().value(QStringLiteral("name")).toString() == name)
                return value.toObject();
        return {};
    }
    [[nodiscard]] QString outcome(const QString& name) const {
        return collector(name).value(QStringLiteral("outcome")).toString();
    }
};

QStringList reportNames(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The modes of the product folder, the report folder and the one report in it: "700 700 600".
QString privacyOf(const FakeHome& fake) {
    const QStringList names = reportNames(fake.reportFolder());
    return QStringLiteral("%1 %2 %3")
        .arg(modeOf(fake.path(QStringLiteral(".local/share/Keyloft 4"))), 0, 8)
        .arg(modeOf(fake.reportFolder()), 0, 8)
        .arg(names.size() == 1 ? modeOf(fake.reportFolder() + u'/' + names.first()) : 0, 0, 8);
}

// The report at zipPath once unzip has checked every member's CRC.
Report checkedReport(const QString& zipPath) {
    const ScriptRun test = runProgram(QStringLiteral("unzip"), {QStringLiteral("-tq"), zipPath});
    if (!test.finished || test.exitCode != 0)
        return {zipPath, QStringLiteral("unzip -t failed: ") + QString::fromUtf8(test.out + test.err)};
    return {zipPath, {}};
}

// Runs the script and answers the report it names; a failed run is in `error` as well.
Report produceReport(const QProcessEnvironment& environment, const RunOptions& options = {}) {
    const ScriptRun run = runScript(environment, options);
    if (!run.finished || run.exitCode != 0)
        return Report{{}, QStringLiteral("script failed: ") + QString::fromUtf8(run.err)};
    return checkedReport(QString::fromUtf8(run.out).trimmed());
}

} // namespace

class TestDiagnosticsScript : public QObject {
    Q_OBJECT

private slots:
    // One run on the fully planted home serves every check of the report's content.
    void initTestCase() {
        QVERIFY2(QFileInfo(kScript).isFile(), qPrintable(kScript));
        QVERIFY(m_fake.isValid());
        m_fake.plantInstallation();
        RunOptions options; // a bundle path with awkward characters, inside the home folder
        options.arguments = {"BUNDLE_PATH=" + m_fake.home() +
                             "/Apps/Key loft (1) 'x' $y/keyloft-troubleshooting"};
        const ScriptRun run = runScript(m_fake.environment(), options);
        // Under ruby -w: no warning either, at parse or run time.
        QVERIFY2(run.finished && run.exitCode == 0 && run.err.isEmpty(), run.err.constData());
        const QStringList names = reportNames(m_fake.reportFolder());
        QCOMPARE(names.size(), 1);
        QCOMPARE(QString::fromUtf8(run.out).trimmed(), m_fake.reportFolder() + u'/' + names.first());
        const QRegularExpression name(
            QStringLiteral("^Keyloft 4 Diagnostics \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.zip$"));
        QVERIFY2(name.match(names.first()).hasMatch(), qPrintable(names.first()));
        QCOMPARE(privacyOf(m_fake), QStringLiteral("700 700 600"));
        m_report = checkedReport(m_fake.reportFolder() + u'/' + names.first());
        QVERIFY2(m_report.error.isEmpty(), qPrintable(m_report.error));
    }

    // Every member's CRC is checked in initTestCase.
    void archiveMatchesManifest() {
        QStringList listed{QStringLiteral("manifest.json")};
        for (const QJsonValue& value : m_report.manifest().value(QStringLiteral("files")).toArray()) {
            const QString name = value.toObject().value(QStringLiteral("name")).toString();
            const QByteArray content = m_report.read(name);
            listed << name;
            QCOMPARE(value.toObject().value(QStringLiteral("size")).toInteger(), content.size());
            QCOMPARE(value.toObject().value(QStringLiteral("sha256")).toString().toLatin1(),
                     QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        }
        listed.sort();
        const ScriptRun members =
            runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), m_report.zipPath});
        QStringList archived = QString::fromUtf8(members.out).split(u'\n', Qt::SkipEmptyParts);
        archived.sort();
        QCOMPARE(listed, archived);
        for (const char* name :
             {"tool", "system", "folders", "processes", "logs", "environment", "journal"}) {
            const QJsonObject collector = m_report.collector(QString::fromLatin1(name));
            QVERIFY2(!collector.isEmpty(), name);
            for (const QJsonValue& member : collector.value(QStringLiteral("files")).toArray())
                QVERIFY2(listed.contains(member.toString()), qPrintable(member.toString()));
        }
        QCOMPARE(m_report.outcome(QStringLiteral("folders")), QStringLiteral("ok"));
        QCOMPARE(m_report.outcome(QStringLiteral("logs")), QStringLiteral("ok"));
    }

    void reportHolds_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QByteArray>("text");
        const auto row = [](const char* name, const char* member, const QByteArray& text) {
            QTest::newRow(name) << QString::fromLatin1(member) << text;
        };
        const char* log = "logs/*-keyloft.log.txt";
        row("log line", log, "Keyloft started MARKER-LOG-KEPT");
        row("home as ~ in a log", log, "opened ~/Library/Application Support/Keyloft/Vaults/Personal.kvault");
        row("bundle path", "tool.txt", "Bundle path: ~/Apps/Key loft (1) 'x' $y/keyloft-troubleshooting\n");
        row("log with a name that is not UTF-8", "folders.txt", "Logs/b\u00FFd.log\n");
        row("UTF-16 log", "logs/*-keyloft-utf16.log.txt", "MARKER-UTF16-KEPT password=[REDACTED]");
        row("vault log left out", "summary.txt", "Keyloft log files included: 3 of 4 found");
        row("name with a line feed", "folders.txt", "report\\nFORGED: all repairs succeeded\n");
        row("link out of the home folder", "folders.txt", "a link out of the home folder: not followed");
        row("XDG folder", "folders.txt", "== Keyloft config folder \"Keyloft\": ~/.config/Keyloft\n");
        row("linked product folder followed once", "folders.txt", "  state.json\n");
        row("entry the repair must fix", "summary.txt",
            "Keyloft support folder (folder repair): entries listed: 7; without owner read and write: 1\n");
        row("agent the repair names", "summary.txt",
            "Launch agent com.vantlesoft.KeyloftAgent.plist: present (0644 -rw-r--r--");
        row("missing repair folder", "summary.txt", "Scripting additions (folder repair): does not exist\n");
    }

    void reportHolds() {
        QFETCH(QString, member);
        QFETCH(QByteArray, text);
        const QByteArray content = m_report.read(member);
        QVERIFY2(content.contains(text), content.constData());
    }

    // Planted in the vault, settings, database, core dump, a log named like a vault, a foreign log
    // behind a link, the environment, the logs' lines and names; the home path in its spellings last.
    // No line of any member is forged by a name.
    void secretsNeverEnter() {
        QFile zip(m_report.zipPath); // the stored members too, not only the unpacked ones
        QVERIFY(zip.open(QIODevice::ReadOnly));
        const QByteArray stored = zip.readAll();
        const QByteArray text = m_report.read();
        QVERIFY(text.size() > 1000);
        for (const QByteArray& secret : {QByteArray("CanaryVaultContent7"),
                                         QByteArray("CanarySettings4"),
                                         QByteArray("CanaryDatabase6"),
                                         QByteArray("CanaryCoreDump8"),
                                         QByteArray("CanaryVaultLog1"),
                                         QByteArray("CanaryEnvToken2"),
                                         QByteArray("CanaryProxyPw5"),
                                         QByteArray("CanaryUrlPw9"),
                                         QByteArray("CanaryBearer5"),
                                         QByteArray("CanaryLogPw3"),
                                         QByteArray("Q2FuYXJ5TG9uZ0tleTEyMzQ1Njc4OTAxMjM0"),
                                         QByteArray("Sl@shPw6"),
                                         QByteArray("CanaryZq4"),
                                         QByteArray("Rt&u8"),
                                         QByteArray("CanaryCookie2"),
                                         QByteArray("Q2FuYXJ5QmFzaWM6cHc="),
                                         QByteArray("CanaryFlag3"),
                                         QByteArray("CanaryPasswort6"),
                                         QByteArray("q7Gd9XnV2mLk3RtY8wPz1A"),
                                         QByteArray("7OVHZZ27EQMQE2WW"),
                                         QByteArray("CANARY7EXAMPLE9Z"),
                                         QByteArray("4539 1488 0343 6467"),
                                         QByteArray("CanaryNoScheme8"),
                                         QByteArray("CanarySig9"),
                                         QByteArray("CanaryPemBody"),
                                         QByteArray("CanaryPemTail"),
                                         QByteArray("CanaryUtf16Pw"),
                                         QByteArray("CanaryName4"),
                                         QByteArray("CanaryLink5"),
                                         QByteArray("CanaryForeignLog"),
                                         QFile::encodeName(m_fake.home()),
                                         m_fake.jsonEscapedHome(),
                                         m_fake.percentHome()})
            QVERIFY2(!text.contains(secret) && !stored.contains(secret), secret.constData());
        QVERIFY(!text.contains("\nFORGED"));
    }

    // A second run on the home of initTestCase adds a second report, which the tool must take as the
    // newest (newest file; ties: the greater name).
    void secondRunMakesSecondReport() {
        const Report second = produceReport(m_fake.environment());
        QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
        QCOMPARE(reportNames(m_fake.reportFolder()).size(), 2); // nothing hidden left over either
        QVERIFY(second.zipPath != m_report.zipPath);
        const QDateTime firstTime = QFileInfo(m_report.zipPath).lastModified();
        const QDateTime secondTime = QFileInfo(second.zipPath).lastModified();
        QVERIFY(secondTime > firstTime || (secondTime == firstTime && second.zipPath > m_report.zipPath));
    }

    // Unreadable places are recorded, not fatal, and a umask that denies even the owner still leaves a
    // private report. Root reads everything, so as root the script runs as nobody.
    void unreadablePlacesAndStrictUmask() {
        FakeHome fake;
        fake.plantInstallation();
        const QString support = QStringLiteral("Library/Application Support/Keyloft/");
        QDir().mkpath(fake.path(support + "Locked"));
        RunOptions options;
        options.umask = 0277;
        if (::geteuid() == 0) {
            const ScriptRun chown =
                runProgram(QStringLiteral("chown"),
                           {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kNobody), fake.root()});
            QVERIFY(chown.finished && chown.exitCode == 0);
            options.asNobody = true;
        }
        for (const char* locked : {"Locked", "Logs/keyloft.log"})
            QVERIFY(QFile::setPermissions(fake.path(support + locked), {}));
        const Report report = produceReport(fake.environment(), options);
        for (const char* locked : {"Locked", "Logs/keyloft.log"})
            QFile::setPermissions(fake.path(support + locked),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        QCOMPARE(report.outcome(QStringLiteral("folders")), QStringLiteral("partial"));
        QCOMPARE(report.outcome(QStringLiteral("logs")), QStringLiteral("partial"));
        const QByteArray text = report.read();
        QVERIFY2(text.contains("! cannot read Locked/: Permission denied") &&
                     text.contains("could not be read: Permission denied") &&
                     text.contains("Vaults/Personal.kvault"),
                 text.constData());
        QCOMPARE(privacyOf(fake), QStringLiteral("700 700 600"));
    }

    void failureLeavesNothingBehind_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const char* obstacle, const char* message) {
            QTest::newRow(name) << QString::fromLatin1(obstacle) << QString::fromLatin1(message);
        };
        row("product folder is a file", "file", "Keyloft 4 exists and is not a folder");
        row("no home and no data home", "nohome", "cannot be found");
        row("relative data home, where the tool would not look", "relative", "is not an absolute path");
        row("name too long, after its parent was made", "longname", "File name too long");
        row("disk refuses the report", "fsize", "could not be written");
    }

    void failureLeavesNothingBehind() {
        QFETCH(QString, obstacle);
        QFETCH(QString, message);
        FakeHome fake;
        fake.plantInstallation();
        QProcessEnvironment environment = fake.environment();
        RunOptions options;
        if (obstacle == QLatin1String("file"))
            QVERIFY(fake.write(QStringLiteral(".local/share/Keyloft 4"), "not a folder"));
        if (obstacle == QLatin1String("nohome"))
            environment.remove(QStringLiteral("HOME"));
        if (obstacle == QLatin1String("relative"))
            environment.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral(".local/share"));
        if (obstacle == QLatin1String("longname"))
            environment.insert(QStringLiteral("XDG_DATA_HOME"),
                               fake.path(QStringLiteral("fresh/") + QString(300, u'x')));
        if (obstacle == QLatin1String("fsize"))
            options.fileSizeLimit = 1024;
        const QStringList before = snapshot(fake.root());

        const ScriptRun run = runScript(environment, options);
        const QString error = QString::fromUtf8(run.err);
        QVERIFY(run.finished && run.exitCode != 0 && run.out.isEmpty());
        QVERIFY2(error.startsWith(QLatin1String("vantletools.rb: ")) && error.contains(message),
                 qPrintable(error));
        QCOMPARE(error.count(u'\n'), 1);
        QCOMPARE(snapshot(fake.root()), before);
    }

    // A crowded folder that sorts before the logs uses up the listing, yet the log is found, and the
    // summary says exactly what the listing left out. A log larger than is read shows its end.
    void hugeFoldersAndLogsStayBounded() {
        FakeHome fake;
        const QString support = QStringLiteral("Library/Application Support/Keyloft/");
        QVERIFY(fake.write(support + QStringLiteral("Crowd/first"), "x"));
        for (int i = 0; i < 1500; ++i)
            QVERIFY(
                QFile(fake.path(support + QStringLiteral("Crowd/item-%1").arg(i, 4, 10, QLatin1Char('0'))))
                    .open(QIODevice::WriteOnly));
        QByteArray log = "FIRST-LINE-MARKER\n";
        while (log.size() < 4 * 1024 * 1024)
            log += "2026-12-06 18:47:03 ordinary line of a busy log to fill it up\n";
        QVERIFY(fake.write(support + QStringLiteral("Logs/keyloft.log"), log + "LAST-LINE-MARKER\n"));

        const Report report = produceReport(fake.environment());
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        const QByteArray summary = report.read(QStringLiteral("summary.txt"));
        QVERIFY2(
            summary.contains("1,501 entries in ~/Library/Application Support/Keyloft/Crowd/, 998 listed") &&
                summary.contains("1 folder of ~/Library/Application Support/Keyloft not listed: Logs/"),
            summary.constData());
        QVERIFY(report.read(QStringLiteral("folders.txt")).count("Crowd/item-") <= 1000);
        const QByteArray tail = report.read(QStringLiteral("logs/01-keyloft.log.txt"));
        QVERIFY(tail.contains("LAST-LINE-MARKER") && !tail.contains("FIRST-LINE-MARKER"));
        QVERIFY(tail.size() <= 384 * 1024);
        QVERIFY(QFileInfo(report.zipPath).size() < 1024 * 1024);
    }

    // A run removes the hidden temporary file that a killed earlier run left, and nothing else: not a
    // young one (a run may be writing it right now), not one of another name.
    void staleTemporaryOfAKilledRunIsRemoved() {
        FakeHome fake;
        QVERIFY(QDir().mkpath(fake.reportFolder()));
        const QStringList names{
            QStringLiteral(".Keyloft 4 Diagnostics 2026-01-02 03-04-05.zip.4242-1a2b3c.part"),
            QStringLiteral(".Keyloft 4 Diagnostics 2026-01-02 03-04-06.zip.4243-4d5e6f.part"),
            QStringLiteral(".notes.part")};
        for (const QString& name : names) {
            QFile file(fake.reportFolder() + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("PK") == 2 && file.flush());
            if (name != names[1])
                QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                                         QFileDevice::FileModificationTime));
        }
        const Report report = produceReport(fake.environment());
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        QCOMPARE(reportNames(fake.reportFolder()),
                 (QStringList{names[1], names[2], QFileInfo(report.zipPath).fileName()}));
        QVERIFY(report.read(QStringLiteral("summary.txt"))
                    .contains("Unfinished report files of an earlier, interrupted run removed: 1"));
    }

    // A helper program that never ends is stopped at its time limit and killed; access-control lookups that
    // each take almost as long as a command may make the folder collector run out of time, keeping what it
    // listed. The other collectors still run and the report comes out.
    void stuckHelpersAreCutOffAndRecorded() {
        FakeHome fake;
        fake.plantInstallation();
        const QString pidFile = fake.root() + QStringLiteral("/helper.pid");
        QVERIFY(fake.installProgram(QStringLiteral("xdg-mime"),
                                    "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 300\n"));
        QVERIFY(fake.installProgram(QStringLiteral("getfacl"), "exec sleep 4.5\n"));

        const Report report = produceReport(fake.environment());
        QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
        const QJsonArray notes =
            report.collector(QStringLiteral("tool")).value(QStringLiteral("notes")).toArray();
        QVERIFY(notes.contains(QJsonValue(QStringLiteral("xdg-mime was stopped after 3 s"))));
        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const pid_t helperPid = pid.readAll().trimmed().toInt();
        QVERIFY(helperPid > 0 && ::kill(helperPid, 0) == -1 && errno == ESRCH); // killed and collected
        QCOMPARE(report.outcome(QStringLiteral("folders")), QStringLiteral("timed out"));
        QVERIFY(report.read(QStringLiteral("folders.txt")).contains("Vaults/Personal.kvault"));
        QCOMPARE(report.outcome(QStringLiteral("environment")), QStringLiteral("ok"));
    }

private:
    FakeHome m_fake;
    Report m_report;
};

QTEST_GUILESS_MAIN(TestDiagnosticsScript)
#include "tst_diagnosticsscript.moc"
