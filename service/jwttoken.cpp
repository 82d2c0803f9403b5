/*
 * Builds and checks signed tokens made of header, claims and signature. Issuing looks up the
 * application's secret, encodes header and claims and signs the two encoded parts; verifying
 * splits the text, takes the algorithm from the header and signs the received parts again for
 * comparison. Both directions share `sign` and the algorithm table, whose positions serve as
 * algorithm numbers throughout. The table has to be filled before use, which the functions reading
 * it take care of themselves.
 */
#include "service/jwttoken.h"

#include "client/common/systempaths.h"
#include "service/tokenconfig.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QVector>

namespace {

struct Algorithm
{
    QString name;
    QCryptographicHash::Algorithm hash;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
// The reference is writable so that initTokenTables can fill it.
QVector<Algorithm> &algorithms()
{
    static QVector<Algorithm> table;
    return table;
}

// Qt skips characters that are not Base64, so damaged text normally shows up as a JSON error.
// Valid JSON that is not an object, such as an array, sets `ok` and gives an empty object.
QJsonObject decodeJson(const QString &part, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromBase64(part.toLatin1()), &error);
    *ok = error.error == QJsonParseError::NoError;
    return doc.object();
}

// QJsonObject keeps its keys sorted, so the text does not depend on insertion order: an HS256
// header is always {"alg":"HS256","typ":"JWT"}, 27 bytes or 36 Base64 characters. The Base64
// alphabet has no dot, which keeps the token's separators unambiguous.
QString encodeJson(const QJsonObject &object)
{
    return QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64());
}

// Numbers travel as JSON strings, matching JwtClaims::toBase64. A missing member, a bare JSON
// number, or text that is no number or too large reads as 0.
quint64 numberMember(const QJsonObject &object, const char *name)
{
    const QJsonValue v = object.value(QLatin1String(name));
    return v.isString() ? v.toString().toULongLong() : 0;
}

QString stringMember(const QJsonObject &object, const char *name)
{
    const QJsonValue v = object.value(QLatin1String(name));
    return v.isString() ? v.toString() : QString();
}

} // namespace

void initTokenTables()
{
    // A second run would append the same entries again.
    if (!algorithms().isEmpty())
        return;
    // The order matters: `sign` picks SHA-384 for index 1 and SHA-512 for index 2 without
    // consulting this table. A change here needs the same change there.
    algorithms() << Algorithm{QStringLiteral("HS256"), QCryptographicHash::Sha256}
                 << Algorithm{QStringLiteral("HS384"), QCryptographicHash::Sha384}
                 << Algorithm{QStringLiteral("HS512"), QCryptographicHash::Sha512};
}

QString tokenAlgorithmName(int index)
{
    initTokenTables();
    return index >= 0 && index < algorithms().size() ? algorithms().at(index).name : QString();
}

QString JwtHeader::toBase64() const
{
    QJsonObject header;
    header.insert(QStringLiteral("typ"), QStringLiteral("JWT"));
    header.insert(QStringLiteral("alg"), tokenAlgorithmName(algorithm));
    return encodeJson(header);
}

// The name must match exactly, so "hs256" fails, as does a missing "alg", which reads as an empty
// string. `index` is written only on success.
bool JwtHeader::fromBase64(const QString &part, int &index)
{
    initTokenTables();
    bool ok = false;
    const QJsonObject header = decodeJson(part, &ok);
    if (!ok)
        return false;
    const QString alg = stringMember(header, "alg");
    for (int i = 0; i < algorithms().size(); ++i) {
        if (algorithms().at(i).name == alg) {
            index = i;
            return true;
        }
    }
    return false;
}

QString JwtClaims::toBase64() const
{
    QJsonObject claims;
    // Zero numbers and empty texts are left out. fromBase64 reads a missing claim as 0 or empty,
    // so the values survive the round trip.
    auto number = [&claims](const char *name, quint64 value) {
        if (value != 0)
            claims.insert(QLatin1String(name), QString::number(value));
    };
    auto text = [&claims](const char *name, const QString &value) {
        if (!value.isEmpty())
            claims.insert(QLatin1String(name), value);
    };
    number("jti", jti);
    text("sub", sub);
    text("aud", aud);
    text("iss", iss);
    number("iat", iat);
    number("nbf", nbf);
    number("exp", exp);
    // Inserted last, so an extra named like a standard claim replaces it.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        claims.insert(it.key(), it.value());
    return encodeJson(claims);
}

bool JwtClaims::fromBase64(const QString &part)
{
    bool ok = false;
    const QJsonObject claims = decodeJson(part, &ok);
    if (!ok)
        return false;
    jti = numberMember(claims, "jti");
    sub = stringMember(claims, "sub");
    aud = stringMember(claims, "aud");
    iss = stringMember(claims, "iss");
    iat = numberMember(claims, "iat");
    nbf = numberMember(claims, "nbf");
    exp = numberMember(claims, "exp");
    // Drops extras from an earlier parse when the object is reused. A failed parse returns before
    // this and leaves the fields unchanged.
    extra.clear();
    static const QStringList known = {"jti", "sub", "aud", "iss", "iat", "nbf", "exp"};
    for (auto it = claims.constBegin(); it != claims.constEnd(); ++it) {
        if (!known.contains(it.key()))
            extra.insert(it.key(), it.value().toString());
    }
    return true;
}

// Works on the encoded text, not on the JSON, so a received token is checked exactly as it was
// sent. An index other than 1 or 2 means SHA-256, whose 32 bytes become 44 Base64 characters;
// SHA-512 gives 88.
QByteArray JwtToken::sign(const QByteArray &headerPart, const QByteArray &claimsPart) const
{
    QCryptographicHash::Algorithm hash = QCryptographicHash::Sha256;
    if (m_algorithm == 1)
        hash = QCryptographicHash::Sha384;
    else if (m_algorithm == 2)
        hash = QCryptographicHash::Sha512;
    const QByteArray message = headerPart + '.' + claimsPart;
    return QMessageAuthenticationCode::hash(message, m_key.toUtf8(), hash).toBase64();
}

bool JwtToken::issue(const QString &appId, const QString &secret, QString &token) const
{
    const TokenConfig &config = tokenConfig();
    // Ids and secrets are parallel lists: the position of the id selects the secret. An unknown id
    // gives -1, and the range tests below must come before `at`, since the secret list may be
    // shorter.
    const int index = config.appIdList.indexOf(appId);
    // An empty key would make every token forgeable: issue nothing then.
    if (config.signingKey.isEmpty() || index < 0 || index >= config.appSecretList.size()
        || !constantTimeEquals(secret.toUtf8(), config.appSecretList.at(index).toUtf8())) {
        qWarning() << "bad appId or secret";
        return false;
    }
    JwtHeader header;
    header.setAlgorithm(m_algorithm);
    JwtClaims claims;
    // With an uptime of 1234.56 s the claims become {"iss":"zeb","jti":"123456"}. Claims left at
    // their defaults do not appear.
    claims.jti = uptimeTicks();
    claims.iss = QStringLiteral("zeb");
    const QByteArray headerPart = header.toBase64().toLatin1();
    const QByteArray claimsPart = claims.toBase64().toLatin1();
    token = QString::fromLatin1(headerPart + '.' + claimsPart + '.' + sign(headerPart, claimsPart));
    return true;
}

bool JwtToken::verify(const QString &token)
{
    // Empty parts are kept so that the count reflects the dots: "a..b" is three parts with an
    // empty middle one, not two.
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3) {
        qWarning() << "bad token format";
        return false;
    }
    int index = 0;
    JwtClaims claims;
    if (!JwtHeader::fromBase64(parts.at(0), index) || !claims.fromBase64(parts.at(1))) {
        qWarning() << "parse token failed, invalid token";
        return false;
    }
    // `sign` reads this member, so it has to be set before the expected signature is computed. It
    // keeps the header's value even if the comparison then fails.
    m_algorithm = index;
    const QByteArray expected = sign(parts.at(0).toLatin1(), parts.at(1).toLatin1());
    if (m_key.isEmpty() || !constantTimeEquals(expected, parts.at(2).toLatin1())) {
        qWarning() << "signture check failed, invalid token";
        return false;
    }
    return true;
}

// The object holds its own copy of the key configured at this moment; a later change of the
// configuration affects only objects created afterwards.
JwtToken createToken()
{
    initTokenTables();
    return JwtToken(tokenConfig().signingKey, 0);
}

bool issueToken(const JwtToken &jwt, const QString &appId, const QString &secret, QString &token)
{
    return jwt.issue(appId, secret, token);
}

bool verifyToken(JwtToken &jwt, const QString &token)
{
    return jwt.verify(token);
}

quint64 uptimeTicks()
{
    QFile file(SystemPaths::procUptime());
    if (!file.open(QIODevice::ReadOnly))
        return 10000;
    const QString line = QString::fromLatin1(file.readLine());
    const QString first = line.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).trimmed();
    bool ok = false;
    const double seconds = first.toDouble(&ok);
    if (!ok || seconds <= 0)
        return 0;
    // Plain decimal text is scaled exactly, so "1234.56" gives 123456.
    const int dot = first.indexOf(QLatin1Char('.'));
    const quint64 whole = first.left(dot < 0 ? first.size() : dot).toULongLong(&ok);
    if (!ok)
        return quint64(seconds * 100);
    // Padding before cutting always leaves two digits: "7.5" becomes "500", then "50", giving 750
    // where the bare digit would give 705. Further digits are cut, not rounded, so "7.129" gives
    // 712.
    const QString fraction = dot < 0 ? QString() : (first.mid(dot + 1) + QStringLiteral("00")).left(2);
    return whole * 100 + fraction.toULongLong();
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // A differing byte leaves at least one bit set in `diff`, and OR never clears it, so the loop
    // needs no early exit. Two empty arrays count as equal.
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
