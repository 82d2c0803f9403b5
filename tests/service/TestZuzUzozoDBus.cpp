/*
 * Runs the D-Bus service against a private directory tree and checks what it answers and what it
 * leaves on disk. The fixture in fx is set up once and shared, so the tests work on one tree, one
 * package index and, save for a restart, one service process. Calls through fx->call go out on the
 * fixture's own connection and need no polkit authority, while callAsNobody comes from uid 65534
 * and does. A typical test lays out files with chosen owners, sends a command with a fresh token,
 * then compares the reply and looks at the tree. Files left in the archive directory would upset
 * later tests that expect it empty, so a test that copies successfully removes its copies. Setting
 * owners and switching to uid 65534 need root.
 */
#include "servicefixture.h"
#include "tests/support/testmain.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDir>
#include <QXmlStreamReader>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCopy = QStringLiteral("sh -c \"install -m 644 '%1/.zebpkg/%2'/*.deb /var/cache/apt/archives/\"");
// Takes the same two values as kCopy, so a copy and a removal of one package name the same
// directory.
const QString kRemove = QStringLiteral("rm -rf \"%1/.zebpkg/%2\"");
// The service's limits, shortened. A caller waits a minute for its answer;
// the service's own limits are longer (two minutes for an authorization), so
// an answer within that minute comes from these.
const QStringList kServiceEnv = {QStringLiteral("ZUZUZOZO_EXEC_TIMEOUT_MS=1500"),
                                 QStringLiteral("ZUZUZOZO_POLKIT_TIMEOUT_MS=1500"),
                                 QStringLiteral("ZUZUZOZO_DB_LOCK_TIMEOUT_MS=2000")};

// Creates missing parent directories too, but only the file itself gets the given owner; new
// parents belong to the user running the test. Tests that need a directory owned by someone else
// call chownTree afterwards. The result is false if opening, writing, chown or chmod fails, so
// calls are wrapped in QVERIFY.
bool writeFile(const QString &path, const QByteArray &content, uid_t owner = 0, int mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    // Closing first writes out buffered data before the owner and mode are set. The explicit chmod
    // makes the mode exact, whatever the umask did when the file was created. The owner number
    // also serves as the group number.
    f.close();
    return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0
           && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Changes the one path given and does not descend into it. Each level that needs a new owner takes
// its own call, and files inside keep theirs, which the tests with mixed ownership depend on.
bool chownTree(const QString &path, uid_t owner)
{
    return ::chown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

QStringList archiveNames(const QString &dir)
{
    // System and Hidden widen the listing to dangling links, special files and dot files, so an
    // unexpected leftover with this suffix shows up too. QDir sorts by name by default, which lets
    // callers compare against a fixed list.
    return QDir(dir).entryList({QStringLiteral("*.deb")}, QDir::Files | QDir::System | QDir::Hidden);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// of its _data function. A failed QVERIFY or QCOMPARE returns from the slot at once, so tidying at
// the end of a test does not happen after a failure.
class TestZuzUzozoDBus : public QObject
{
    Q_OBJECT
private:
    // Created in initTestCase and destroyed in cleanupTestCase; the tests in between use it
    // without a null check.
    std::unique_ptr<ServiceFixture> fx;
    bool restartService = false; // with kServiceEnv after the current test
    // The archive directory inside the test tree. Commands may name it as plain
    // /var/cache/apt/archives/, as kCopy does, and the copies are still looked for here.
    QString archives() { return fx->root().path("/var/cache/apt/archives"); }
    QString rootHome() { return fx->root().path("/root"); }

private slots:
    // Writes the index before the service starts. The sizes match the contents the copy tests
    // write: "hello archive" is 13 bytes, "library archive" 15, "hello data" 10 and "tool" 4. The
    // entries for big, epochname and holes each set up one refusal in
    // oversizedArchivesAreNotCopied, so a size changed here has to be changed there as well.
    void initTestCase()
    {
        fx.reset(new ServiceFixture);
        QVERIFY(fx->bus().isValid());
        // The package index the copies are checked against. apt names an
        // archive by package, version and architecture: an epoch shows in
        // the name ("1%3a"), never in the base name of "Filename:".
        QVERIFY(writeFile(fx->root().path("/var/lib/apt/lists/store_._Packages"),
                          "Package: hello\nVersion: 1.0\nArchitecture: all\n"
                          "Filename: pool/hello_1.0_all.deb\nSize: 13\n\n"
                          "Package: libhello1\nArchitecture: amd64\nVersion: 1.0\n"
                          "Filename: ./libhello1_1.0_amd64.deb\nSize: 15\n"
                          "Description: a library\n with: a colon\n\n"
                          "Package: hello-data\nVersion: 1:2.0-1\nArchitecture: all\n"
                          "Filename: pool/hello-data_2.0-1_all.deb\nSize: 10\n\n"
                          "Package: tool\nVersion: 2\nArchitecture: all\nFilename: tool_2_all.deb\nSize: 4\n\n"
                          "Package: big\nVersion: 1\nArchitecture: all\nFilename: big_1_all.deb\nSize: 4\n\n"
                          "Package: epochname\nVersion: 1:1\nArchitecture: all\n"
                          "Filename: epochname_1_all.deb\nSize: 100\n\n"
                          "Package: holes\nVersion: 1\nArchitecture: all\nFilename: holes_1_all.deb\n"
                          "Size: 1099511627776\n"));
        QVERIFY(fx->start(kServiceEnv));
    }
    void cleanupTestCase() { fx.reset(); }
    // Runs after each test function and each data row. Stopping polkit here means a test begins
    // with no authority on the bus and has to start one and allow actions itself.
    void cleanup()
    {
        fx->bus().stopPolkit();
        // The flag is cleared before the restart, so a failed start is reported once and not tried
        // again after later tests.
        if (restartService) {
            restartService = false;
            fx->stop();
            QVERIFY(fx->start(kServiceEnv));
        }
    }

    // Flattens the introspection XML into one line per member and compares the whole list, so an
    // added, missing, renamed or reordered member fails. Arguments are sorted within a member, so
    // their position is not checked here: ignoreAppUpgrade is listed as ignoreVer, pkgName, token
    // but is called with the token first.
    void introspectionShowsExactlyTheInterface()
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(
            QStringLiteral("org.polkit.vamzuzuzozo"), QStringLiteral("/"),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        // Looks up the fixture's existing connection by its name instead of opening a second one.
        const QDBusMessage reply = QDBusConnection(fx->bus().connectionName()).call(msg);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QString xml = reply.arguments().value(0).toString();
        QVERIFY(!xml.contains(QLatin1String("sigSyncRepo")));
        // Members of our interface in document order, each with its sorted args.
        QStringList members;
        QXmlStreamReader reader(xml);
        bool inInterface = false;
        QString member;
        QStringList args;
        while (!reader.atEnd()) {
            reader.readNext();
            const QString tag = reader.name().toString();
            if (reader.isStartElement() && tag == QLatin1String("interface")) {
                // Other interfaces in the same XML, such as the standard ones, turn the flag off,
                // so their members are not collected.
                inInterface = reader.attributes().value(QStringLiteral("name"))
                              == QLatin1String("org.polkit.vamzuzuzozo.interface");
            } else if (inInterface && reader.isStartElement()
                       && (tag == QLatin1String("method") || tag == QLatin1String("signal"))) {
                member = tag + QLatin1Char(' ') + reader.attributes().value(QStringLiteral("name")).toString();
                args.clear();
            } else if (inInterface && reader.isStartElement() && tag == QLatin1String("arg")) {
                const QXmlStreamAttributes a = reader.attributes();
                // An argument without a direction counts as "in". For a signal that gives "in s
                // pkgName", which differs from the expected "out", so the XML has to state the
                // direction of signal arguments.
                const QString dir = a.hasAttribute(QStringLiteral("direction"))
                                        ? a.value(QStringLiteral("direction")).toString()
                                        : QStringLiteral("in");
                args << dir + QLatin1Char(' ') + a.value(QStringLiteral("type")).toString() + QLatin1Char(' ')
                            + a.value(QStringLiteral("name")).toString();
            } else if (inInterface && reader.isEndElement()
                       && (tag == QLatin1String("method") || tag == QLatin1String("signal"))) {
                args.sort();
                // The member is added at its end tag, once its arguments have been gathered. An
                // unnamed result leaves a trailing blank, hence "out s " in the expected list.
                members << member + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
            } else if (reader.isEndElement() && tag == QLatin1String("interface")) {
                inInterface = false;
            }
        }
        // atEnd() is also true after a parse error, so without this check broken XML would show up
        // only as a short member list.
        QVERIFY(!reader.hasError());
        const QStringList expected = {
            "signal thirdInstallApp(out s pkgName)",
            "signal thirdRemoveApp(out s pkgName)",
            "method getToken(in s appId,in s secret,out s )",
            "method execShell(in s command,in s token,out s )",
            "method installedApp(in s pkgName,in s token,out b )",
            "method removedApp(in s pkgName,in s token,out b )",
            "method ignoreAppUpgrade(in s ignoreVer,in s pkgName,in s token,out b )",
            "method syncRepo(in s token,out b )",
        };
        QCOMPARE(members, expected);
    }

    // The first entry of call is the method, or --own to request a bus name, and the rest are its
    // arguments. An empty answerStart means that any answer will do except an error.
    void shippedBusPolicy_data()
    {
        QTest::addColumn<QStringList>("call");
        QTest::addColumn<QString>("answerStart");
        const QString denied = QStringLiteral("ERROR org.freedesktop.DBus.Error.AccessDenied");
        QTest::newRow("peer") << QStringList{"org.freedesktop.DBus.Peer.Ping"} << "OK";
        QTest::newRow("introspection") << QStringList{"org.freedesktop.DBus.Introspectable.Introspect"}
                                       << "<!DOCTYPE";
        QTest::newRow("properties") << QStringList{"org.freedesktop.DBus.Properties.GetAll", "org.polkit.vamzuzuzozo.interface"}
                                    << "";
        QTest::newRow("another interface") << QStringList{"org.example.Other.Method"} << denied;
        QTest::newRow("owning the name") << QStringList{"--own", "org.polkit.vamzuzuzozo"} << denied;
    }
    void shippedBusPolicy()
    {
        QFETCH(QStringList, call);
        QFETCH(QString, answerStart);
        const QString answer = fx->callAsNobody(call.first(), call.mid(1));
        // startsWith with an empty string is true for any text, so the second half is what makes
        // the "properties" row fail on an ERROR answer.
        QVERIFY2(answer.startsWith(answerStart) && !(answerStart.isEmpty() && answer.startsWith("ERROR")),
                 qPrintable(answer));
    }

    // A matching pair gives a token of three parts joined by dots. A pair that does not match
    // still gets a normal reply, carrying an empty string, and the reason appears only in the
    // service's log.
    void getTokenChecksThePair()
    {
        const QString token = fx->token();
        QCOMPARE(token.split(QLatin1Char('.')).size(), 3);
        const QDBusMessage bad = fx->call(QStringLiteral("getToken"),
                                          {ServiceFixture::appId, QStringLiteral("A1B2C3D4.00112233445566778899aabbccddeefe")});
        QCOMPARE(bad.arguments().value(0).toString(), QString());
        // The log is written by another process and can lag behind the reply, so this polls
        // instead of looking once. The checks that follow then read a log that already covers both
        // calls.
        QTRY_VERIFY(fx->log().contains(QLatin1String("bad appId or secret")));
        // Neither the token nor the secrets reach the log.
        QVERIFY(!fx->log().contains(token.section(QLatin1Char('.'), 2)));
        // The check above took section 2 of the token, counted from 0: for "a.b.c" that is "c".
        // These two look for the whole secret and the signing key.
        QVERIFY(!fx->log().contains(ServiceFixture::secret));
        QVERIFY(!fx->log().contains(ServiceFixture::signingKey));
    }

    // Each method has its own refusal value: execShell answers "no" and the others false. The
    // replies are ordinary ones, not D-Bus errors.
    void badTokenDoesNothing_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QVariant>("answer");
        // With a good token this command has the accepted removal form, so the surviving file in
        // the test below shows that the token alone stopped it.
        QTest::newRow("execShell") << "execShell" << QVariantList{"forged.token.x", "rm -rf \"/root/.zebpkg/keep\""}
                                   << QVariant(QStringLiteral("no"));
        QTest::newRow("installedApp") << "installedApp" << QVariantList{"", "pkg"} << QVariant(false);
        QTest::newRow("removedApp") << "removedApp" << QVariantList{"", "pkg"} << QVariant(false);
        QTest::newRow("ignoreAppUpgrade") << "ignoreAppUpgrade" << QVariantList{"", "pkg", "1"} << QVariant(false);
        QTest::newRow("syncRepo") << "syncRepo" << QVariantList{""} << QVariant(false);
    }
    void badTokenDoesNothing()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QVariant, answer);
        QVERIFY(writeFile(rootHome() + "/.zebpkg/keep/a.deb", "x"));
        const QDBusMessage reply = fx->call(method, args);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0), answer);
        QVERIFY(QFile::exists(rootHome() + "/.zebpkg/keep/a.deb"));
    }

    // Follows the normal course: copy the archives of one package, then remove its download
    // directory. The text file and the empty partial directory must not be copied, and the copy of
    // a 0600 file must come out as 0644 owned by root.
    void copyAndRemoveOwnArchives()
    {
        const QString pkgDir = rootHome() + "/.zebpkg/hello";
        QVERIFY(writeFile(pkgDir + "/hello_1.0_all.deb", "hello archive", 0, 0600));
        QVERIFY(writeFile(pkgDir + "/libhello1_1.0_amd64.deb", "library archive"));
        QVERIFY(writeFile(pkgDir + "/hello-data_1%3a2.0-1_all.deb", "hello data"));
        QVERIFY(writeFile(pkgDir + "/notes.txt", "not an archive"));
        QDir().mkpath(pkgDir + "/partial");

        // Spells both paths out in full below the test root, whereas kRemove.arg("/root", ...)
        // uses the short form. Both are accepted for this caller.
        const QString clientForm = QStringLiteral("sh -c \"install -m 644 '%1/.zebpkg/hello'/*.deb '%2/'\"")
                                       .arg(rootHome(), archives());
        QCOMPARE(fx->call("execShell", {fx->token(), clientForm}).arguments().value(0).toString(),
                 QStringLiteral("yes"));
        // The epoch in version 1:2.0-1 appears in the file name as 1%3a2.0-1. '-' sorts before
        // '_', which puts hello-data ahead of hello.
        QCOMPARE(archiveNames(archives()), (QStringList{"hello-data_1%3a2.0-1_all.deb", "hello_1.0_all.deb",
                                                        "libhello1_1.0_amd64.deb"}));
        QFile copied(archives() + "/hello_1.0_all.deb");
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("hello archive"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(copied.fileName()).constData(), &st), 0);
        // The mask 07777 keeps the permission bits along with setuid, setgid and sticky, so an
        // extra special bit would fail too.
        QCOMPARE(int(st.st_mode & 07777), 0644);
        QCOMPARE(int(st.st_uid), 0);

        QCOMPARE(fx->call("execShell", {fx->token(), kRemove.arg("/root", "hello")}).arguments().value(0).toString(),
                 QStringLiteral("yes"));
        QVERIFY(!QFileInfo::exists(pkgDir));
        QVERIFY(QFileInfo::exists(rootHome() + "/.zebpkg"));
        // Already gone: like rm -rf, still done.
        QCOMPARE(fx->call("execShell", {fx->token(), kRemove.arg("/root", "hello")}).arguments().value(0).toString(),
                 QStringLiteral("yes"));
        // oversizedArchivesAreNotCopied and hostileCommandsTouchNothing expect this directory to
        // be empty.
        for (const QString &name : archiveNames(archives()))
            QFile::remove(archives() + QLatin1Char('/') + name);
    }

    // Another user holds an exclusive lock on the lock file throughout. The true answers are the
    // actual check, as a write that gave up on the lock would answer false; the times are printed
    // and not compared with a limit.
    void lockHeldByAnotherUserStallsNothing()
    {
        // The installed row and the catalogue row the calls below work on.
        {
            // The inner block destroys db and q before removeDatabase, because Qt wants no open
            // handle on a connection that is being removed.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
            db.setDatabaseName(fx->root().appDir() + "/dudodavudevozu.db");
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("insert into vam_installed_software values ('zz-held', 5, 'Old', '1.0',"
                           " 1000, 0, '', '2.0', 10, 3, 1000, 'cmd', 1, 3, 0, 'desc', 1, 'en',"
                           " 'en desc', '/i.png')"));
            db.close();
        }
        QSqlDatabase::removeDatabase("seed");

        // uid 65534 holds the lock file, opened through an inherited
        // descriptor (the test root is not reachable for it by path).
        const QString lockFile = fx->root().path("/var/lock/zuzuzozo.lock");
        QVERIFY(writeFile(lockFile, QByteArray(), 65534));
        QProcess holder;
        // The shell opens the file as descriptor 3 while it still has the rights to, with the path
        // passed as $0. Each step then replaces itself by exec, so the process QProcess started
        // ends up being the Python one that holds the lock, and kill() below ends it directly.
        holder.start("sh", {"-c", "exec 3<\"$0\"; exec setpriv --reuid=65534 --regid=65534 --clear-groups"
                                  " /usr/bin/python3 -c 'import fcntl, time\nfcntl.flock(3, fcntl.LOCK_EX)\n"
                                  "print(\"held\", flush=True)\ntime.sleep(600)'",
                            lockFile});
        // "held" is printed after flock has returned and is flushed at once, so from here on the
        // lock is known to be taken.
        QVERIFY(holder.waitForReadyRead(60000));
        QCOMPARE(holder.readAll().trimmed(), QByteArray("held"));

        // The service's lock wait is 2 s here: had it waited, each write
        // would have given up and answered false.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fx->call("ignoreAppUpgrade", {fx->token(), "zz-held", "9.9"}).arguments().value(0),
                 QVariant(true));
        // restart() returns the elapsed time and sets the clock back to zero, so each figure
        // covers one step.
        const qint64 writeMs = clock.restart();
        QCOMPARE(fx->call("getToken", {ServiceFixture::appId, ServiceFixture::secret})
                     .arguments().value(0).toString().count('.'),
                 2);
        const qint64 plainMs = clock.restart();
        QCOMPARE(fx->call("removedApp", {fx->token(), "zz-held"}).arguments().value(0), QVariant(true));
        qInfo("with the lock held by another user: record write %lld ms, plain call %lld ms,"
              " removal %lld ms", writeMs, plainMs, qint64(clock.elapsed()));
        holder.kill();
        holder.waitForFinished();

        // Reads the database file directly instead of asking the service: removedApp must really
        // have deleted the row seeded above.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(fx->root().appDir() + "/dudodavudevozu.db");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("select count(*) from vam_installed_software where packageName = 'zz-held'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        q.finish();
        db.close();
        QSqlDatabase::removeDatabase("check");
    }

    void oversizedArchivesAreNotCopied_data()
    {
        QTest::addColumn<QString>("pkg");
        QTest::addColumn<QString>("file");
        // The file written is 20 bytes long and the index says 4.
        QTest::newRow("larger than the index says") << "big" << "big_1_all.deb";
        QTest::newRow("not in the index") << "unlisted" << "unlisted_1_all.deb";
        // The index gives 100 bytes, so 20 is not too large. What does not fit is the name:
        // version 1:1 calls for epochname_1%3a1_all.deb, and the base name from "Filename:" is not
        // accepted instead.
        QTest::newRow("named by Filename, without the epoch") << "epochname" << "epochname_1_all.deb";
        // The index allows 1099511627776 bytes and the file claims 1073741824, so this refusal
        // does not come from exceeding the listed size either.
        QTest::newRow("sparse") << "holes" << "holes_1_all.deb";
    }

    void oversizedArchivesAreNotCopied()
    {
        QFETCH(QString, pkg);
        QFETCH(QString, file);
        const QString path = rootHome() + "/.zebpkg/" + pkg + "/" + file;
        QVERIFY(writeFile(path, "more than four bytes"));
        if (pkg == "holes")
            QVERIFY(QFile::resize(path, qint64(1) << 30)); // 1 GiB, nothing of it on disk
        QCOMPARE(fx->call("execShell", {fx->token(), kCopy.arg("/root", pkg)}).arguments().value(0).toString(),
                 QStringLiteral("no"));
        QCOMPARE(archiveNames(archives()), QStringList());
        QVERIFY(QDir(rootHome() + "/.zebpkg/" + pkg).removeRecursively());
    }

    // setup picks which files are placed in the evil package directory, and %ROOT% in a command is
    // replaced by the test root in the test body. Each row must be answered "no" and leave the
    // marker files alone.
    void hostileCommandsTouchNothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("command");
        // A command that got through would create a file named pwned in the test root, and the
        // test looks for exactly that.
        QTest::newRow("command outside the accepted forms")
            << "" << "sh -c \"touch %ROOT%/pwned\"";
        QTest::newRow("plain program") << "" << "/usr/bin/touch %ROOT%/pwned";
        QTest::newRow("symlinked source") << "symlink" << kCopy.arg("/root", "evil");
        QTest::newRow("file of another user") << "foreign" << kCopy.arg("/root", "evil");
        QTest::newRow("package directory of another user") << "foreign-dir" << kCopy.arg("/root", "evil");
        QTest::newRow("package name with ..") << "" << kRemove.arg("/root", "..");
        QTest::newRow("path with .. below the download directory")
            << "" << QStringLiteral("rm -rf \"/root/.zebpkg/../victim\"");
        QTest::newRow("path outside the caller's download directory")
            << "" << QStringLiteral("rm -rf \"/home/victim/.zebpkg/evil\"");
        QTest::newRow("another user's download directory, resolved")
            << "" << QStringLiteral("rm -rf \"%ROOT%/home/victim/.zebpkg/evil\"");
        // "own" puts a single proper file in place, so in this row and the next the refusal is
        // about the command and not about the source files.
        QTest::newRow("copy to another target")
            << "own" << QStringLiteral("sh -c \"install -m 644 '/root/.zebpkg/evil'/*.deb /etc/\"");
        QTest::newRow("copy with a second command")
            << "own" << QStringLiteral("sh -c \"install -m 644 '/root/.zebpkg/evil'/*.deb /var/cache/apt/archives/; touch %ROOT%/pwned\"");
        QTest::newRow("the shortcut script run as root")
            << "" << QStringLiteral("sh %ROOT%/app/shortcut.sh root a.desktop /usr/share/applications/a.desktop %ROOT%");
    }
    // Lays out the same bystanders for each row: a private root file, another user's package, a
    // file next to the download directory and a script that would leave a trace if it ran.
    void hostileCommandsTouchNothing()
    {
        QFETCH(QString, setup);
        QFETCH(QString, command);
        const QString root = fx->root().root();
        const QString evil = rootHome() + "/.zebpkg/evil";
        QVERIFY(writeFile(root + "/secret.deb", "root's secret", 0, 0600));
        QVERIFY(writeFile(root + "/home/victim/.zebpkg/evil/v.deb", "victim's", 1000));
        // Where /root/.zebpkg/../victim would lead once the ".." is resolved.
        QVERIFY(writeFile(root + "/root/victim/keep", "keep"));
        // $4 is the fourth argument, which the shortcut row sets to the test root, so a run would
        // leave pwned there.
        QVERIFY(writeFile(root + "/app/shortcut.sh", "touch \"$4/pwned\"\n", 0, 0755));
        // In the symlink and foreign cases good.deb sits next to the bad entry. The archive
        // directory must stay empty afterwards, so one bad file refuses the whole copy and not
        // just itself.
        if (setup == "symlink") {
            QVERIFY(writeFile(evil + "/good.deb", "fine"));
            QVERIFY(QFile::link(root + "/secret.deb", evil + "/bad.deb"));
        } else if (setup == "foreign") {
            QVERIFY(writeFile(evil + "/good.deb", "fine"));
            QVERIFY(writeFile(evil + "/bad.deb", "someone else's", 65534));
        } else if (setup == "foreign-dir") {
            QVERIFY(writeFile(evil + "/good.deb", "fine"));
            QVERIFY(chownTree(evil, 65534));
        } else if (setup == "own") {
            QVERIFY(writeFile(evil + "/good.deb", "fine"));
        }
        command.replace(QLatin1String("%ROOT%"), root);

        const QDBusMessage reply = fx->call("execShell", {fx->token(), command});
        QCOMPARE(reply.arguments().value(0).toString(), QStringLiteral("no"));
        QVERIFY(archiveNames(archives()).isEmpty());
        QVERIFY(!QFileInfo::exists(root + "/pwned"));
        QVERIFY(!QFileInfo::exists(root + "/etc/good.deb"));
        QVERIFY(QFileInfo::exists(rootHome() + "/.zebpkg"));
        QVERIFY(QFileInfo::exists(root + "/root/victim/keep"));
        QVERIFY(QFileInfo::exists(root + "/home/victim/.zebpkg/evil/v.deb"));
        QDir(evil).removeRecursively();
    }

    // Covers a link deep inside the tree and a package directory that is itself a link. Both links
    // go, and the directory they point to keeps its file.
    void removalDoesNotFollowLinks()
    {
        const QString root = fx->root().root();
        QVERIFY(writeFile(root + "/outside/file", "keep"));
        QVERIFY(writeFile(rootHome() + "/.zebpkg/tree/sub/a.deb", "x"));
        QVERIFY(QFile::link(root + "/outside", rootHome() + "/.zebpkg/tree/sub/link"));
        QVERIFY(QFile::link(root + "/outside", rootHome() + "/.zebpkg/linked"));

        QCOMPARE(fx->call("execShell", {fx->token(), kRemove.arg("/root", "tree")}).arguments().value(0).toString(),
                 QStringLiteral("yes"));
        QCOMPARE(fx->call("execShell", {fx->token(), kRemove.arg("/root", "linked")}).arguments().value(0).toString(),
                 QStringLiteral("yes"));
        QVERIFY(!QFileInfo::exists(rootHome() + "/.zebpkg/tree"));
        // isSymLink() looks at the link itself, while exists() would follow it to the target.
        QVERIFY(!QFileInfo(rootHome() + "/.zebpkg/linked").isSymLink());
        QVERIFY(QFileInfo::exists(root + "/outside/file"));
    }

    // Sends a large removal without waiting, then makes a second call on the same connection. That
    // call has to be answered while the first is still open.
    void longRemovalLeavesTheBusServing()
    {
        // 200 directories of 1,000 files: seconds of unlinking.
        const QString tree = rootHome() + "/.zebpkg/huge";
        for (int d = 0; d < 200; ++d) {
            const QByteArray dir = QFile::encodeName(QStringLiteral("%1/d%2").arg(tree).arg(d));
            QVERIFY(QDir().mkpath(QString::fromLocal8Bit(dir)));
            for (int f = 0; f < 1000; ++f) {
                const int fd = ::open((dir + "/f" + QByteArray::number(f)).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL, 0644);
                QVERIFY(fd >= 0);
                ::close(fd);
            }
        }
        QDBusMessage removal = QDBusMessage::createMethodCall(
            "org.polkit.vamzuzuzozo", "/", "org.polkit.vamzuzuzozo.interface", "execShell");
        removal << fx->token() << kRemove.arg("/root", "huge");
        QElapsedTimer clock;
        clock.start();
        // The explicit 120000 ms allows the removal more time than the default D-Bus call timeout.
        QDBusPendingCall pending = QDBusConnection(fx->bus().connectionName()).asyncCall(removal, 120000);

        // Answered while the removal is still at work, not after it.
        const QDBusMessage other = fx->call("installedApp", {fx->token(), "nopkg"});
        const qint64 otherMs = clock.elapsed();
        QCOMPARE(other.type(), QDBusMessage::ReplyMessage);
        // These two checks belong together: the removal has not been answered and its tree is
        // still there, so the other reply did come during the work. They must stay ahead of
        // waitForFinished().
        QVERIFY(!pending.isFinished());
        QVERIFY(QFileInfo::exists(tree));

        pending.waitForFinished();
        QCOMPARE(pending.reply().arguments().value(0).toString(), QStringLiteral("yes"));
        qInfo("removal of 200,000 entries answered after %lld ms, another call meanwhile after %lld ms",
              qint64(clock.elapsed()), otherMs);
        QVERIFY(!QFileInfo::exists(tree));
    }

    // Walks one caller through the possible states in turn: no authority, an authority that allows
    // nothing, two allowed actions, a bad token, and an authority that hangs. The order matters,
    // since each step builds on the polkit state left by the one before.
    void otherUserIsCheckedByPolkit()
    {
        const QString token = fx->token();
        const QString denied = QStringLiteral("ERROR org.freedesktop.DBus.Error.AccessDenied");
        // No authority on the bus: refused.
        QCOMPARE(fx->callAsNobody("installedApp", {token, "nopkg"}), denied);
        // Getting a token needs no authorization.
        QCOMPARE(fx->callAsNobody("getToken", {ServiceFixture::appId, ServiceFixture::secret}).count('.'), 2);

        QVERIFY(fx->bus().startPolkit());
        QCOMPARE(fx->callAsNobody("installedApp", {token, "nopkg"}), denied);
        // An action's name ends in the method name in lower case: installedApp is checked as
        // installedapp.
        QVERIFY(fx->bus().setAllowed({"org.polkit.vamzuzuzozo.installedapp", "org.polkit.vamzuzuzozo.syncrepo"}));
        QCOMPARE(fx->callAsNobody("installedApp", {token, "nopkg"}), QStringLiteral("true"));
        QCOMPARE(fx->callAsNobody("syncRepo", {token}), QStringLiteral("true"));
        // Allowed for one action is not allowed for another.
        QCOMPARE(fx->callAsNobody("removedApp", {token, "nopkg"}), denied);
        // A bad token answers as the interface says.
        QCOMPARE(fx->callAsNobody("installedApp", {"bad", "nopkg"}), QStringLiteral("false"));
        // execshell is not among the allowed actions, yet the answer is "no" and not AccessDenied.
        // A bad token is therefore answered without the outcome depending on the authorization.
        QCOMPARE(fx->callAsNobody("execShell", {"bad", "true"}), QStringLiteral("no"));

        // An authority that does not answer in time denies (an answer at all
        // shows the service's limit, see kServiceEnv).
        QVERIFY(fx->bus().setPolkitHang(true));
        QCOMPARE(fx->callAsNobody("installedApp", {token, "nopkg"}), denied);
    }

    // Checks that a pending authorization for one caller does not hold up another.
    void serviceKeepsServingWhilePolkitThinks()
    {
        // The authorization stays pending until the test answers it.
        restartService = true;
        fx->stop();
        // The list now names this limit twice, 1500 and then 600000, and the test counts on the
        // later one. With 1500 ms the authorization could end before the checks are done.
        QVERIFY(fx->start(QStringList(kServiceEnv) << QStringLiteral("ZUZUZOZO_POLKIT_TIMEOUT_MS=600000")));
        QVERIFY(fx->bus().startPolkit());
        QVERIFY(fx->bus().setPolkitHang(true));
        const QString token = fx->token();
        QProcess waiting;
        // Started as a separate process because callAsNobody returns the answer and would hold the
        // test here until it came.
        waiting.start(QStringLiteral("setpriv"),
                      {"--reuid=65534", "--regid=65534", "--clear-groups", fx->callerProgram(),
                       "removedApp", token, "nopkg"});
        QVERIFY(waiting.waitForStarted());
        // Waits until the request has reached the authority; before that, an answer to syncRepo
        // would prove nothing.
        QTRY_VERIFY(fx->bus().hasHangingPolkitCalls());
        // Answered while the other caller's authorization is still pending.
        QCOMPARE(fx->call("syncRepo", {token}).arguments().value(0).toBool(), true);
        QCOMPARE(waiting.state(), QProcess::Running);
        QVERIFY(fx->bus().releaseHangingPolkitCalls());
        QVERIFY(waiting.waitForFinished(60000));
        // This test allows no action, so once the authority answers, the call ends in a refusal.
        QCOMPARE(waiting.readAllStandardOutput().trimmed(),
                 QByteArray("ERROR org.freedesktop.DBus.Error.AccessDenied"));
    }

    // Takes nobody through its own home: a copy that works, two commands on root's directory that
    // do not, and the shortcut script, which must run under the caller's uid.
    void otherUserWorksWithOwnFiles()
    {
        QVERIFY(fx->bus().startPolkit());
        QVERIFY(fx->bus().setAllowed({"org.polkit.vamzuzuzozo.execshell"}));
        const QString root = fx->root().root();
        const QString token = fx->token();

        // The copy uses the caller's home from the user database (nobody: /nonexistent).
        const QString home = root + "/nonexistent";
        QVERIFY(writeFile(home + "/.zebpkg/tool/tool_2_all.deb", "tool", 65534));
        // Both levels are handed to nobody one by one, because chownTree does not descend.
        QVERIFY(chownTree(home + "/.zebpkg/tool", 65534) && chownTree(home + "/.zebpkg", 65534));
        QCOMPARE(fx->callAsNobody("execShell", {token, kCopy.arg("/nonexistent", "tool")}), QStringLiteral("yes"));
        QVERIFY(QFileInfo::exists(archives() + "/tool_2_all.deb"));
        QFile::remove(archives() + "/tool_2_all.deb");
        // Root's download directory is not nobody's.
        QVERIFY(writeFile(rootHome() + "/.zebpkg/rootpkg/r.deb", "root"));
        QCOMPARE(fx->callAsNobody("execShell", {token, kCopy.arg("/root", "rootpkg")}), QStringLiteral("no"));
        QCOMPARE(fx->callAsNobody("execShell", {token, kRemove.arg("/root", "rootpkg")}), QStringLiteral("no"));
        QVERIFY(QFileInfo::exists(rootHome() + "/.zebpkg/rootpkg/r.deb"));

        // The shortcut script runs from the service's application directory as the caller.
        QTemporaryDir desk;
        ::chmod(QFile::encodeName(desk.path()).constData(), 0777);
        // Writes two files into the directory given as $4: the uid the script runs as, and the
        // open descriptors of the shell itself, whose pid is $$. The directory was opened to 0777
        // because QTemporaryDir gives access to its owner alone.
        QVERIFY(writeFile(root + "/app/shortcut.sh",
                          "id -u > \"$4/ran-as\"\nls -l /proc/$$/fd > \"$4/fds\"\n", 0, 0755));
        const QString args = QStringLiteral(" nobody a.desktop /usr/share/applications/a.desktop ") + desk.path();
        // A script named elsewhere is refused, even though the one that
        // would run is the application directory's.
        QCOMPARE(fx->callAsNobody("execShell", {token, "sh /elsewhere/shortcut.sh" + args}),
                 QStringLiteral("no"));
        QVERIFY(!QFileInfo::exists(desk.path() + "/ran-as"));
        QCOMPARE(fx->callAsNobody("execShell", {token, "sh " + root + "/app/shortcut.sh" + args}),
                 QStringLiteral("yes"));
        QFile ranAs(desk.path() + "/ran-as");
        QVERIFY(ranAs.open(QIODevice::ReadOnly));
        QCOMPARE(ranAs.readAll().trimmed(), QByteArray("65534"));
        // Nothing the service holds open (its bus connection) is handed on.
        QFile fds(desk.path() + "/fds");
        QVERIFY(fds.open(QIODevice::ReadOnly));
        const QByteArray fdList = fds.readAll();
        // The shell holds its script open, so finding shortcut.sh shows that the listing is the
        // right process's and not empty. An inherited socket would be listed as "socket:[...]".
        QVERIFY2(fdList.contains("shortcut.sh") && !fdList.contains("socket:"), fdList.constData());
    }

    // Deleting a file takes write permission on its directory, not on the file. The first half has
    // a root-owned directory inside nobody's package, the second a root-owned file inside nobody's
    // directory, and only the second may be removed.
    void removalGoesNoFurtherThanTheCallerCould()
    {
        // A directory the caller moved into its download directory but does
        // not own keeps what the caller itself could not delete.
        QVERIFY(fx->bus().startPolkit());
        QVERIFY(fx->bus().setAllowed({"org.polkit.vamzuzuzozo.execshell"}));
        const QString home = fx->root().root() + "/nonexistent";
        const QString pkg = home + "/.zebpkg/moved";
        QVERIFY(writeFile(pkg + "/own.deb", "x", 65534));
        // writeFile creates the system directory as root and nothing hands it over, so nobody
        // could not delete keep in it.
        QVERIFY(writeFile(pkg + "/system/keep", "root's", 0));
        QVERIFY(chownTree(home + "/.zebpkg", 65534) && chownTree(pkg, 65534));
        QCOMPARE(fx->callAsNobody("execShell", {fx->token(), kRemove.arg("/nonexistent", "moved")}),
                 QStringLiteral("no"));
        QVERIFY(QFileInfo::exists(pkg + "/system/keep"));

        // Its own tree goes, whatever the files in it belong to.
        QVERIFY(QDir(pkg + "/system").removeRecursively());
        QVERIFY(writeFile(pkg + "/sub/root-file", "y", 0));
        QVERIFY(chownTree(pkg + "/sub", 65534));
        QCOMPARE(fx->callAsNobody("execShell", {fx->token(), kRemove.arg("/nonexistent", "moved")}),
                 QStringLiteral("yes"));
        QVERIFY(!QFileInfo::exists(pkg));
    }

    // The script puts sleep in the background, stores its pid and waits. The pid checked is
    // therefore that of the script's child, so ending the shell alone would not be enough to pass.
    void scriptThatRunsTooLongIsKilled()
    {
        QVERIFY(fx->bus().startPolkit());
        QVERIFY(fx->bus().setAllowed({"org.polkit.vamzuzuzozo.execshell"}));
        const QString root = fx->root().root();
        QTemporaryDir desk;
        ::chmod(QFile::encodeName(desk.path()).constData(), 0777);
        // Runs far longer than a caller waits: an answer is the limit's.
        QVERIFY(writeFile(root + "/app/rmshortcut.sh", "sleep 600 &\necho $! > \"$3/pid\"\nwait\n", 0, 0755));
        QCOMPARE(fx->callAsNobody("execShell", {fx->token(), "sh " + root + "/app/rmshortcut.sh nobody a.desktop "
                                                             + desk.path()}),
                 QStringLiteral("no"));
        QFile pidFile(desk.path() + "/pid");
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        // toInt() gives 0 for an empty or malformed file, and kill(0, 0) would address the test's
        // own process group and succeed.
        QVERIFY(pid > 0);
        // Gone, or at most a zombie waiting for its reaper.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0 || [pid] {
            // Signal 0 only tests whether the process exists, and a zombie still does. Its stat
            // line reads like "123 (sleep) Z 1", so ") Z " finds the state right after the name.
            // The whole expression is evaluated again on each poll, for up to 5 seconds.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        }(), 5000);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its generated moc code has to be included below,
// after the class is defined.
ZZ_TEST_GUILESS_MAIN(TestZuzUzozoDBus)
#include "TestZuzUzozoDBus.moc"
