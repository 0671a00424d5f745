#pragma once
// The sample Orvo database: settings, enciphered store identity, two years of transactions,
// streets and customers, at any size; or its schema alone.
#include "Catalog.h"

namespace sqlstandin {

struct SampleOptions {
    QString name = QStringLiteral("kxSQL");
    qint64 rows = 1000; // rows per transactional table
    unsigned seed = 1;
    int storeId = 1234;
    bool blank = false; // the schema alone, no rows (the downloadable blank database)
};

bool createSampleDatabase(Catalog& catalog, const SampleOptions& options, QString* error);

} // namespace sqlstandin
