#pragma once

#include "ads/connection.h"
#include "ads/table.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// The structure of the table being rebuilt: its field definitions, the
// field-list text that creates an empty copy, and the header patch that turns
// the integer field back into an autoincrement field after the copy.
namespace dbmend {

// One field definition; every column is text, as the field list wants it.
struct tmpfielddef {
    QString number;   // counted from 1; empty marks the end of the used entries
    QString name;
    QString type;     // type keyword
    QString length;
    QString decimals;
    QString position; // field index counted from 0
};

// The keyword of a native field type in the field-list text.
QString TypeKeyword(std::uint16_t nativeType);

// Structure state of one table, reset for every table.
class TTableStructure {
public:
    static constexpr int kFieldDefinitions = 100;
    static constexpr int kFieldPositions = 2048;

    TTableStructure();
    ~TTableStructure();
    TTableStructure(const TTableStructure &) = delete;
    TTableStructure &operator=(const TTableStructure &) = delete;

    // Fills the field definitions from the table, or in expert mode from the
    // same-named table in ExpertPath() when that one opens, and opens that
    // source exclusively. A failed exclusive open raises after reopening the
    // source in shared mode.
    bool ReadTableStructure(ads::TAdsTable &table);
    // The field-list text; sets FieldPositionNames and AutoincFieldName.
    QString BuildFieldList();
    // Creates the empty table file from the field list.
    void CreateEmptyTable(const QString &path);
    // Closes and frees the own connection and table of the expert counterpart.
    void ReleaseCounterpart();
    // Empties the definitions (the first `size` entries stay allocated).
    void Clear(int size = kFieldDefinitions);

    std::vector<tmpfielddef> FieldDefinitions;
    QStringList FieldPositionNames;
    QString AutoincFieldName;
    // Position of the field carried as integer, -1 when there is none.
    int AutoincPosition = -1;
    ads::TAdsTable *StructureSource = nullptr;

private:
    void openCounterpart(const QString &tableName);
    void fillDefinition(int index, ads::TAdsField &field);

    std::unique_ptr<ads::TAdsConnection> ownConnection_;
    std::unique_ptr<ads::TAdsTable> ownTable_;
};

// Writes the next value into the table file's header, marks the file and turns
// the named integer field into an autoincrement field. Raises OrtivoError.
// The file is not forced onto the disk here: the rebuild does that for the
// whole new table when it moves the table into place.
void SetAutoincField(const QString &path, const QString &fieldName, std::int64_t nextValue);

} // namespace dbmend
