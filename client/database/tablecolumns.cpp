/*
 * Describes the columns of four tables once, and derives from that both the SQL that reads them
 * and the code that fills the model structs. Each column entry pairs a name, a kind and a byte
 * bound with a function that stores a value in one struct field. A list turns its entries into a
 * select whose result columns stand in list order, so reading depends on the same order. A second
 * query reports which texts exceed their bound.
 */
#include "client/database/tablecolumns.h"

namespace TableColumns {

namespace {

// One overload per field type in use. The non-const reference has to match exactly, so a field of
// another type fails to compile until it gets an overload here. The short and qint8 versions keep
// only the low bits: 70000 read into a short becomes 4464.
void assign(QString &field, const QVariant &value) { field = value.toString(); }
void assign(qint64 &field, const QVariant &value) { field = value.toLongLong(); }
void assign(int &field, const QVariant &value) { field = value.toInt(); }
void assign(short &field, const QVariant &value) { field = short(value.toInt()); }
void assign(qint8 &field, const QVariant &value) { field = qint8(value.toInt()); }
void assign(double &field, const QVariant &value) { field = value.toDouble(); }

template <typename Member>
struct MemberOf;
// Splits a member pointer type into its parts: short SoftwareModel::* gives ModelType
// SoftwareModel and FieldType short.
template <typename Model, typename Field>
struct MemberOf<Field Model::*>
{
    using ModelType = Model;
    using FieldType = Field;
};

// The member is a template argument, so the signature depends on the model alone and the functions
// for all fields of a struct fit the same pointer type in Column.
template <auto Member>
void readField(typename MemberOf<decltype(Member)>::ModelType &row, const QVariant &value)
{
    assign(row.*Member, value);
}

// The column `name` filling `Member`; a text bound by `maxBytes`.
template <auto Member>
Column<typename MemberOf<decltype(Member)>::ModelType> column(const char *name, int maxBytes = 0)
{
    using Field = typename MemberOf<decltype(Member)>::FieldType;
    // The field type alone decides the kind. A text column must be given a bound: with the default
    // of 0 every non-empty text would count as too long and be read as ''.
    const Kind kind = std::is_same<Field, QString>::value ? Kind::Text
        : std::is_floating_point<Field>::value           ? Kind::Real
                                                          : Kind::Integer;
    return {name, kind, maxBytes, &readField<Member>};
}

// The byte length of a text column, whatever type SQLite holds in it.
QString byteLength(const char *name)
{
    // length() counts characters in a text but bytes in a blob, hence the cast: "é" is one
    // character but two bytes in UTF-8. NULL stays NULL.
    return QStringLiteral("length(CAST(%1 AS BLOB))").arg(QLatin1String(name));
}

// Builds the SQL for one column so that the value arrives in the expected type and size. The casts
// turn a text such as 'abc' in a number column into 0. With a bound of 4, "hell" is kept and
// "hello" becomes ''. For NULL the comparison is not true, so ELSE passes the NULL on.
template <typename Model>
QString expression(const Column<Model> &column)
{
    const QLatin1String name(column.name);
    switch (column.kind) {
    case Kind::Integer:
        return QStringLiteral("CAST(%1 AS INTEGER)").arg(name);
    case Kind::Real:
        return QStringLiteral("CAST(%1 AS REAL)").arg(name);
    case Kind::Text:
        break;
    }
    return QStringLiteral("CASE WHEN %1 > %2 THEN '' ELSE %3 END")
        .arg(byteLength(column.name))
        .arg(column.maxBytes)
        .arg(name);
}

// One bit per text column over its bound, at the column's position.
template <typename Model>
QString oversizeMarks(const std::vector<Column<Model>> &columns)
{
    // Example for installed(): packageName is at position 0 and title at 2, so if both are too
    // long the result is 1 | 4 = 5. ifnull keeps a NULL text from turning the whole expression
    // into NULL. Number columns add no term, but still take up a position.
    QStringList marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].kind == Kind::Text)
            marks << QStringLiteral("((ifnull(%1, 0) > %2) << %3)")
                         .arg(byteLength(columns[i].name))
                         .arg(columns[i].maxBytes)
                         .arg(i);
    }
    return marks.isEmpty() ? QStringLiteral("0") : marks.join(QStringLiteral(" | "));
}

} // namespace

template <typename Model>
QString List<Model>::select(const char *table) const
{
    QStringList expressions;
    for (const Column<Model> &column : m_columns)
        expressions << expression(column);
    return QStringLiteral("select ") + expressions.join(QStringLiteral(", ")) + QStringLiteral(" from ")
        + QLatin1String(table);
}

template <typename Model>
QString List<Model>::selectOversize(const char *table, const char *key) const
{
    // The key goes through expression() as well, so a key that is itself over its bound comes back
    // as ''. It has to name a column of the list, or the statement would start with an empty
    // expression.
    QString keyExpression;
    for (const Column<Model> &column : m_columns) {
        if (qstrcmp(column.name, key) == 0)
            keyExpression = expression(column);
    }
    Q_ASSERT(!keyExpression.isEmpty());
    Q_ASSERT(m_columns.size() < 63); // one bit each in an SQLite integer
    return QStringLiteral("select %1, %2 from %3").arg(keyExpression, oversizeMarks(m_columns), QLatin1String(table));
}

// The member templates are defined in this .cpp, so each model used elsewhere has to be
// instantiated here; a new one would otherwise fail to link.
template class List<ISoftwareModel>;
template class List<SoftwareModel>;
template class List<IDriverModel>;
template class List<DriverModel>;

// Built on the first call and shared afterwards. The 34 columns take bits 0 to 33 of the oversize
// marks, so the marks need a 64-bit integer: iconPath alone gives 8589934592.
const List<ISoftwareModel> &catalogue()
{
    using M = ISoftwareModel;
    static const List<M> list({
        column<&M::software>("software", kNameBytes),
        column<&M::id>("id"),
        column<&M::title>("title", kTitleBytes),
        column<&M::size>("size"),
        column<&M::cversion>("cversion", kNameBytes),
        column<&M::checkedTime>("checkedTime"),
        column<&M::short_desc>("short_desc", kSummaryBytes),
        column<&M::score>("score"),
        column<&M::ratercount>("ratercount"),
        column<&M::status>("status"),
        column<&M::categoryId>("categoryId"),
        column<&M::recommend>("recommend"),
        column<&M::presenter>("presenter", kTitleBytes),
        column<&M::auditor>("auditor", kTitleBytes),
        column<&M::verified>("verified"),
        column<&M::origin>("origin", kTitleBytes),
        column<&M::downloadedCount>("downloadedCount"),
        column<&M::totalDownloadedCount>("totalDownloadedCount"),
        column<&M::cmd>("cmd", kCommandBytes),
        column<&M::method>("method"),
        column<&M::prevDownloadedCount>("prevDownloadedCount"),
        column<&M::totalUninstalledCount>("totalUninstalledCount"),
        column<&M::isSys>("isSys"),
        column<&M::isLocalSource>("isLocalSource"),
        column<&M::presentercomment>("presentercomment", kDescriptionBytes),
        column<&M::archiveurl>("archiveurl", kLocationBytes),
        column<&M::component>("component", kTitleBytes),
        column<&M::company>("company", kTitleBytes),
        column<&M::author>("author", kTitleBytes),
        column<&M::homepage>("homepage", kLocationBytes),
        column<&M::long_desc>("long_desc", kDescriptionBytes),
        column<&M::en_title>("en_title", kTitleBytes),
        column<&M::en_desc>("en_desc", kDescriptionBytes),
        column<&M::iconPath>("iconPath", kLocationBytes),
    });
    return list;
}

// Follows the table's order, with record before en_title. The struct's own order does not matter,
// because each entry names its member.
const List<SoftwareModel> &installed()
{
    using M = SoftwareModel;
    static const List<M> list({
        column<&M::packageName>("packageName", kNameBytes),
        column<&M::softwareId>("softwareId"),
        column<&M::title>("title", kTitleBytes),
        column<&M::cv>("cv", kNameBytes),
        column<&M::installedTime>("installedTime"),
        column<&M::ignored>("ignored"),
        column<&M::iv>("iv", kNameBytes),
        column<&M::nv>("nv", kNameBytes),
        column<&M::size>("size"),
        column<&M::status>("status"),
        column<&M::lastUsedTime>("lastUsedTime"),
        column<&M::cmd>("cmd", kCommandBytes),
        column<&M::method>("method"),
        column<&M::categoryId>("categoryId"),
        column<&M::sys>("sys"),
        column<&M::short_desc>("short_desc", kSummaryBytes),
        column<&M::record>("record"),
        column<&M::en_title>("en_title", kTitleBytes),
        column<&M::en_desc>("en_desc", kDescriptionBytes),
        column<&M::iconPath>("iconPath", kLocationBytes),
    });
    return list;
}

namespace {

// The columns the driver catalogue and the installed drivers share, in
// their order in both tables.
template <typename M>
std::vector<Column<M>> driverColumns()
{
    // These 15 entries take positions 0 to 14 in both driver lists, and M needs a member for each.
    return {
        column<&M::id>("id"),
        column<&M::category_id>("category_id"),
        column<&M::drive_name>("drive_name", kTitleBytes),
        column<&M::package_name>("package_name", kNameBytes),
        column<&M::dversion>("dversion", kNameBytes),
        column<&M::size>("size"),
        column<&M::model>("model", kTitleBytes),
        column<&M::star>("star"),
        column<&M::company>("company", kTitleBytes),
        column<&M::pril>("pril", kNameBytes),
        column<&M::descript>("descript", kSummaryBytes),
        column<&M::create_date>("create_date"),
        column<&M::auth_date>("auth_date"),
        column<&M::cert_no>("cert_no", kNameBytes),
        column<&M::totalDownloadedCount>("totalDownloadedCount"),
    };
}

template <typename M>
std::vector<Column<M>> withColumns(std::vector<Column<M>> columns, std::initializer_list<Column<M>> more)
{
    // Appending leaves the positions of the shared columns, and so their oversize bits, unchanged.
    columns.insert(columns.end(), more);
    return columns;
}

} // namespace

const List<IDriverModel> &driverCatalogue()
{
    using M = IDriverModel;
    static const List<M> list(withColumns(driverColumns<M>(), {
        column<&M::iconPath>("iconPath", kLocationBytes),
    }));
    return list;
}

const List<DriverModel> &installedDrivers()
{
    using M = DriverModel;
    // iconPath comes last here too, but at position 21 instead of 15 as in driverCatalogue(), so
    // its oversize bit differs between the two lists.
    static const List<M> list(withColumns(driverColumns<M>(), {
        column<&M::status>("status"),
        column<&M::cv>("cv", kNameBytes),
        column<&M::installedtime>("installedtime"),
        column<&M::ignored>("ignored"),
        column<&M::iv>("iv", kNameBytes),
        column<&M::nv>("nv", kNameBytes),
        column<&M::iconPath>("iconPath", kLocationBytes),
    }));
    return list;
}

} // namespace TableColumns
