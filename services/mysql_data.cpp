#include "services/mysql_data.h"

bool TMySQL::IsMariaDB() const {
    return Version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
}
