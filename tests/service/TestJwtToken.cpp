/*
 * Puts the service's token code through issuing and verification, and loads the configuration it
 * depends on. The setup step installs one signing key and two id and secret pairs, which the issue
 * and verify tests share, so a test that swaps the configuration puts it back. Tokens for
 * verification are built by hand with Qt's own HMAC, and an issued token is taken apart by Python,
 * so the service code does not vouch for itself. Files that a test writes go under a temporary
 * directory that disappears when the test returns.
 */
#include "service/jwttoken.h"
#include "service/tokenconfig.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QtTest>

#include <sys/stat.h>

namespace {
const QString kKey = QStringLiteral("k3yK3yk3yK3yk3yK3yk3y");
const QString kAppId = QStringLiteral("0123456789abcdef01234567");
const QString kSecret = QStringLiteral("89ABCDEF.0123456789abcdef0123456789abcdef");

// Standard alphabet with = padding, QByteArray's default. The token code uses this form instead of
// the unpadded URL-safe one common for JWT.
QByteArray b64(const QByteArray &text)
{
    return text.toBase64();
}

// A token made by hand: header JSON, claims JSON, signed with `hash`.
QString handMade(const QByteArray &header, const QByteArray &claims,
                 QCryptographicHash::Algorithm hash, const QString &key = kKey)
{
    // The hash comes from the caller and not from the header, so a row can combine a header with a
    // signature of another kind. The HMAC covers the encoded text, dot included.
    const QByteArray h = b64(header), c = b64(claims);
    const QByteArray sig = QMessageAuthenticationCode::hash(h + '.' + c, key.toUtf8(), hash).toBase64();
    return QString::fromLatin1(h + '.' + c + '.' + sig);
}
} // namespace

class TestJwtToken : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        initTokenTables();
        TokenConfig config;
        config.signingKey = kKey;
        // Ids and secrets belong together by position. The second pair lets a test combine a
        // configured id with the other pair's secret.
        config.appIdList = QStringList{kAppId, QStringLiteral("fedcba9876543210fedcba98")};
        config.appSecretList = QStringList{kSecret, QStringLiteral("01234567.fedcba9876543210fedcba9876543210")};
        setTokenConfig(config);
    }

    // The uptime file fixes the token's id: 1234.56 seconds becomes 123456 hundredths, which the
    // claims must carry as a string.
    void issuedTokenDecodesIndependently()
    {
        TestEnv::TempRoot root;
        QVERIFY(root.writeFile("/proc/uptime", "1234.56 8000.10\n"));
        QString token;
        QVERIFY(issueToken(createToken(), kAppId, kSecret, token));

        // Checked outside our code: Python's base64/hmac/json.
        const QString script = QStringLiteral(
            "import sys,base64,hmac,hashlib,json\n"
            "h,c,s=sys.argv[1].split('.')\n"
            "mac=base64.b64encode(hmac.new(sys.argv[2].encode(),(h+'.'+c).encode(),hashlib.sha256).digest()).decode()\n"
            "print('sig-ok' if hmac.compare_digest(mac,s) else 'sig-bad')\n"
            "print(base64.b64decode(h,validate=True).decode())\n"
            "print(base64.b64decode(c,validate=True).decode())\n"
            "print(json.dumps(json.loads(base64.b64decode(h)),sort_keys=True))\n"
            "print(json.dumps(json.loads(base64.b64decode(c)),sort_keys=True))\n");
        // The script prints the signature verdict, the raw header and claims, then both again with
        // sorted keys. Bad base64 or JSON raises in Python and gives a non-zero exit status.
        QByteArray out;
        QCOMPARE(TestEnv::run(TestEnv::python(), {QStringLiteral("-c"), script, token, kKey}, &out), 0);
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QByteArray("sig-ok"));
        // Looks at the raw lines, because json.dumps adds its own spaces after colons and commas.
        QVERIFY2(!lines.at(1).contains(' ') && !lines.at(2).contains(' '), "JSON must be compact");
        QCOMPARE(lines.at(3), QByteArray(R"({"alg": "HS256", "typ": "JWT"})"));
        QCOMPARE(lines.at(4), QByteArray(R"({"iss": "zeb", "jti": "123456"})"));
        // Standard, padded alphabet: three parts, each a multiple of four.
        for (const QString &part : token.split(QLatin1Char('.')))
            QCOMPARE(part.size() % 4, 0);
    }

    // Ticks are hundredths of a second taken from the first field: 350.07 gives 35007 and 12 gives
    // 1200. Text that is no number gives 0, while a missing file gives 10000.
    void uptimeStamp_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::addColumn<quint64>("ticks");
        QTest::newRow("fraction") << QByteArray("350.07 10.0\n") << true << quint64(35007);
        QTest::newRow("whole") << QByteArray("12 3\n") << true << quint64(1200);
        QTest::newRow("no number") << QByteArray("abc 3\n") << true << quint64(0);
        QTest::newRow("unreadable") << QByteArray() << false << quint64(10000);
    }
    void uptimeStamp()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        QFETCH(quint64, ticks);
        TestEnv::TempRoot root;
        if (present)
            QVERIFY(root.writeFile("/proc/uptime", content));
        QCOMPARE(uptimeTicks(), ticks);
    }

    void wrongPairIssuesNothing_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("secret");
        QTest::newRow("other secret") << kAppId << QStringLiteral("89ABCDEF.0123456789abcdef0123456789abcdee");
        // Both halves are configured, but in different pairs, so finding each one in its list is
        // not enough.
        QTest::newRow("other id, right secret") << QStringLiteral("fedcba9876543210fedcba98") << kSecret;
        QTest::newRow("upper-case id") << kAppId.toUpper() << kSecret;
        QTest::newRow("empty") << QString() << QString();
    }
    void wrongPairIssuesNothing()
    {
        QFETCH(QString, appId);
        QFETCH(QString, secret);
        QString token;
        // Qt Test fails a test when an announced message does not arrive, so this line also
        // demands the warning.
        QTest::ignoreMessage(QtWarningMsg, "bad appId or secret");
        QVERIFY(!issueToken(createToken(), appId, secret, token));
        QVERIFY(token.isEmpty());
    }

    // Rows name the warning as well as the verdict, because it shows where the token was refused:
    // at the split into three parts, while parsing header and claims, or at the signature.
    void verification_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("warning");
        const QByteArray h256 = R"({"typ":"JWT","alg":"HS256"})";
        const QByteArray claims = R"({"iss":"zeb","jti":"42"})";
        const QString good = handMade(h256, claims, QCryptographicHash::Sha256);
        const QStringList parts = good.split(QLatin1Char('.'));

        QTest::newRow("HS256") << good << true << QString();
        QTest::newRow("HS384") << handMade(R"({"alg":"HS384"})", claims, QCryptographicHash::Sha384)
                               << true << QString();
        QTest::newRow("HS512") << handMade(R"({"typ":"JWT","alg":"HS512"})", claims,
                                           QCryptographicHash::Sha512)
                               << true << QString();
        QTest::newRow("empty") << QString() << false << QStringLiteral("bad token format");
        QTest::newRow("four parts") << good + QStringLiteral(".") + parts.at(2) << false
                                    << QStringLiteral("bad token format");
        // The split still yields three parts, the first one empty, so the format check passes and
        // parsing has to catch it.
        QTest::newRow("empty header part") << QStringLiteral(".") + parts.at(1) + QLatin1Char('.') + parts.at(2)
                                           << false << QStringLiteral("parse token failed, invalid token");
        QTest::newRow("empty claims part") << parts.at(0) + QStringLiteral("..") + parts.at(2)
                                           << false << QStringLiteral("parse token failed, invalid token");
        // jti changes from 42 to 43 under the old signature. The claims still parse, so the
        // refusal must come from the signature.
        const QString tampered = parts.at(0) + QLatin1Char('.')
                                 + QString::fromLatin1(b64(R"({"iss":"zeb","jti":"43"})"))
                                 + QLatin1Char('.') + parts.at(2);
        QTest::newRow("tampered claims") << tampered << false
                                         << QStringLiteral("signture check failed, invalid token");
        // This row and the next two are correctly signed with SHA-256, so the algorithm name alone
        // causes the refusal: it is case-sensitive, and a missing one gets no default.
        QTest::newRow("alg none") << handMade(R"({"typ":"JWT","alg":"none"})", claims,
                                              QCryptographicHash::Sha256)
                                  << false << QStringLiteral("parse token failed, invalid token");
        QTest::newRow("alg lower case") << handMade(R"({"typ":"JWT","alg":"hs256"})", claims,
                                                    QCryptographicHash::Sha256)
                                        << false << QStringLiteral("parse token failed, invalid token");
        QTest::newRow("alg missing") << handMade(R"({"typ":"JWT"})", claims, QCryptographicHash::Sha256)
                                     << false << QStringLiteral("parse token failed, invalid token");
        QTest::newRow("other key") << handMade(h256, claims, QCryptographicHash::Sha256,
                                               QStringLiteral("another-key-of-21-chr"))
                                   << false << QStringLiteral("signture check failed, invalid token");
        // The header decides which hash the check uses, so a signature that would hold under
        // SHA-256 fails here.
        QTest::newRow("HS512 header, HS256 signature")
            << handMade(R"({"alg":"HS512"})", claims, QCryptographicHash::Sha256) << false
            << QStringLiteral("signture check failed, invalid token");
        // A 32-byte HMAC encodes to 44 characters ending in one =. A lenient decoder would get the
        // same bytes without it, yet the token must be refused.
        QTest::newRow("signature without padding")
            << good.left(good.size() - 1) << false
            << QStringLiteral("signture check failed, invalid token");
    }
    void verification()
    {
        QFETCH(QString, token);
        QFETCH(bool, valid);
        QFETCH(QString, warning);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, warning.toLatin1().constData());
        JwtToken jwt = createToken();
        QCOMPARE(verifyToken(jwt, token), valid);
    }

    // A field left unset, such as iat, reads back as zero, and a default object encodes to {}, so
    // unset fields do not appear in the token.
    void claimsRoundTrip()
    {
        JwtClaims claims;
        claims.jti = 7;
        claims.sub = QStringLiteral("s");
        claims.exp = 99;
        claims.extra.insert(QStringLiteral("k"), QStringLiteral("v"));
        JwtClaims back;
        QVERIFY(back.fromBase64(claims.toBase64()));
        QCOMPARE(back.jti, quint64(7));
        QCOMPARE(back.sub, QStringLiteral("s"));
        QCOMPARE(back.exp, quint64(99));
        QCOMPARE(back.iat, quint64(0));
        QCOMPARE(back.extra.value(QStringLiteral("k")), QStringLiteral("v"));
        QVERIFY(QByteArray::fromBase64(JwtClaims().toBase64().toLatin1()) == "{}");
    }

    // With no key configured, a token signed with the empty key has a matching HMAC and must still
    // be refused. Issuing fails too, although the id and secret pair is still configured.
    void emptyKeyAcceptsNothing()
    {
        const TokenConfig saved = tokenConfig();
        TokenConfig config = saved;
        config.signingKey.clear();
        setTokenConfig(config);
        QString token;
        QTest::ignoreMessage(QtWarningMsg, "bad appId or secret");
        QVERIFY(!issueToken(createToken(), kAppId, kSecret, token));
        QTest::ignoreMessage(QtWarningMsg, "signture check failed, invalid token");
        JwtToken jwt = createToken();
        QVERIFY(!verifyToken(jwt, handMade(R"({"alg":"HS256"})", "{}", QCryptographicHash::Sha256, QString())));
        setTokenConfig(saved);
    }

    void configFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("pairs");
        const QByteArray good = "signingKey=" + kKey.toLatin1() + "\nappIdList=" + kAppId.toLatin1()
                                + "\nappSecretList=" + kSecret.toLatin1() + "\n";
        QTest::newRow("root only") << good << 0600 << 1;
        // Same content as the row above, so the file mode alone makes the loader return no pairs.
        QTest::newRow("world-writable refused") << good << 0666 << 0;
        // XYZ goes together with the secret at its position, which keeps both lists the same
        // length and leaves one pair. The space after the comma does not become part of the id.
        QTest::newRow("bad id skipped")
            << QByteArray("signingKey=x\nappIdList=XYZ, " + kAppId.toLatin1() + "\nappSecretList="
                          + kSecret.toLatin1() + ", " + kSecret.toLatin1() + "\n")
            << 0600 << 1;
        QTest::newRow("template") << QByteArray("signingKey=\nappIdList=\nappSecretList=\n") << 0600 << 0;
    }
    void configFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(int, pairs);
        TestEnv::TempRoot root;
        QVERIFY(root.writeFile("/etc/zuzuzozo/service.conf", content));
        QVERIFY(::chmod(root.path("/etc/zuzuzozo/service.conf").toLocal8Bit().constData(), mode_t(mode)) == 0);
        const TokenConfig config = TokenConfig::load(root.path("/etc/zuzuzozo/service.conf"));
        QCOMPARE(config.appIdList.size(), pairs);
        QCOMPARE(config.appSecretList.size(), pairs);
        if (pairs)
            QCOMPARE(config.appIdList.last(), kAppId);
    }

    void generatedConfigMatchesTheClientPair()
    {
        QTemporaryDir dir;
        const QString service = dir.path() + "/etc/service.conf";
        const QString client = dir.path() + "/etc/client.conf";
        QCOMPARE(TestEnv::run("sh", {TestEnv::sourceDir() + "/dist/gen-service-config.sh", service, client}), 0);
        // Qt's permission flags use one hex digit per class, so 0x0077 covers group and others,
        // and neither may have any access.
        QCOMPARE(QFileInfo(service).permissions() & 0x0077, QFileDevice::Permissions());
        const TokenConfig config = TokenConfig::load(service);
        QCOMPARE(config.signingKey.size(), 21);
        QCOMPARE(config.appIdList.size(), 1);
        QSettings clientConf(client, QSettings::IniFormat);
        // The client must receive the very pair the service holds, since a request with any other
        // pair is refused a token.
        QCOMPARE(clientConf.value("service/appId").toString(), config.appIdList.first());
        QCOMPARE(clientConf.value("service/appSecret").toString(), config.appSecretList.first());
        // A second run keeps the existing secrets.
        QCOMPARE(TestEnv::run("sh", {TestEnv::sourceDir() + "/dist/gen-service-config.sh", service}), 0);
        QCOMPARE(TokenConfig::load(service).signingKey, config.signingKey);
    }

    // The template must load with neither a key nor an id, so installations cannot end up sharing
    // a shipped secret.
    void shippedTemplateHoldsNoSecret()
    {
        const TokenConfig config =
            TokenConfig::load(TestEnv::sourceDir() + QStringLiteral("/dist/zuzuzozo-service.conf"));
        QVERIFY(config.signingKey.isEmpty());
        QVERIFY(config.appIdList.isEmpty());
    }
};

ZZ_TEST_GUILESS_MAIN(TestJwtToken)
#include "TestJwtToken.moc"
