#pragma once

#include <vector>

// The tables and views of the database, as data. Schema.cpp turns them into statements.
namespace SchemaDefinitions {

struct Table {
    const char* name;
    // Column and key definitions between the parentheses of CREATE TABLE. "{DB}" stands for the
    // database name in foreign-key references.
    const char* body;
};

struct ViewSource {
    const char* table;
    const char* alias;
};

struct ViewColumns {
    const char* alias;
    const char* columns;  // separated by blanks, in the view's order
};

struct View {
    const char* name;
    std::vector<ViewSource> sources;  // inner-joined in this order
    const char* where;                // empty: every row paired with every row
    std::vector<ViewColumns> columns;
};

const std::vector<Table>& tables();
const std::vector<View>& views();

}  // namespace SchemaDefinitions
