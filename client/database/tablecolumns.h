#pragma once

#include "client/database/drivermodel.h"
#include "client/database/idrivermodel.h"
#include "client/database/isoftwaremodel.h"
#include "client/database/softwaremodel.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <type_traits>
#include <vector>

// The columns the store reads from its catalogues and installed-software and
// installed-driver tables, in table order, each with the field of the row it fills. The
// catalogue comes from the store server and either table can be written by
// any local user, so every text column has a bound in bytes: a longer value
// reads as empty text (not NULL: a row written from it must still fit its
// NOT NULL columns), decided in SQL, so that the value never leaves SQLite.
// Numbers are read as numbers (SQLite keeps whatever a column is given).
namespace TableColumns {

// Longest texts handed on, in bytes.
constexpr int kNameBytes = 256;           // package names, versions
constexpr int kTitleBytes = 1024;         // titles, people, companies
constexpr int kCommandBytes = 4096;       // the command line of an app
constexpr int kLocationBytes = 4096;      // URLs and file paths
constexpr int kSummaryBytes = 4096;       // one-paragraph descriptions
constexpr int kDescriptionBytes = 65536;  // long descriptions and comments

enum class Kind { Text, Integer, Real };

template <typename Model>
struct Column
{
    const char *name;
    Kind kind;
    int maxBytes; // Text only
    void (*read)(Model &row, const QVariant &value);
};

template <typename Model>
class List
{
public:
    List(std::vector<Column<Model>> columns)
        : m_columns(std::move(columns))
    {
    }

    // "select <columns> from <table>"; the caller appends its clauses. The
    // result columns are unnamed, so the clauses still see the table's own.
    QString select(const char *table) const;
    // "select <key>, <marks> from <table>": the column `key` of this list and
    // which texts are too long (oversize() reads them). A statement apart
    // from select(), so that SQLite holds one long value at a time.
    QString selectOversize(const char *table, const char *key) const;

    Model read(const QSqlQuery &q) const
    {
        Model row;
        for (int i = 0; i < int(m_columns.size()); ++i)
            m_columns[size_t(i)].read(row, q.value(i));
        return row;
    }

    // The names of the texts of the current row that are too long; the
    // query is one of selectOversize().
    QStringList oversize(const QSqlQuery &q) const
    {
        const qint64 marks = q.value(1).toLongLong();
        QStringList names;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (marks & (qint64(1) << i))
                names << QLatin1String(m_columns[i].name);
        }
        return names;
    }

    // The declared name of the column `name` (any case); empty for none.
    QString nameOf(const QString &name) const
    {
        for (const Column<Model> &column : m_columns) {
            if (name.compare(QLatin1String(column.name), Qt::CaseInsensitive) == 0)
                return QLatin1String(column.name);
        }
        return QString();
    }

    // The columns of `names`, in this list's order.
    List only(std::initializer_list<const char *> names) const
    {
        std::vector<Column<Model>> kept;
        for (const Column<Model> &column : m_columns) {
            for (const char *name : names) {
                if (qstrcmp(column.name, name) == 0)
                    kept.push_back(column);
            }
        }
        Q_ASSERT(kept.size() == names.size()); // every name is a column of this list
        return List(std::move(kept));
    }

private:
    std::vector<Column<Model>> m_columns;
};

// Every column of isoftware.
const List<ISoftwareModel> &catalogue();
// Every column of vam_installed_software.
const List<SoftwareModel> &installed();
// Every column of drive_info.
const List<IDriverModel> &driverCatalogue();
// Every column of vam_installed_drive.
const List<DriverModel> &installedDrivers();

} // namespace TableColumns
