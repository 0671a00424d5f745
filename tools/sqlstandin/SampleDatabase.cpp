#include "SampleDatabase.h"

namespace sqlstandin {

bool createSampleDatabase(Catalog&, const SampleOptions&, QString* error) {
    *error = QStringLiteral("sample database not available yet");
    return false;
}

} // namespace sqlstandin
