// Prints the tools authorization code of a day (today by default) for support staff.
//   tooldeck-authcode [--date YYYY-MM-DD] | --help
#include "platform/Clock.h"
#include "plugin/moToolDeckAuthentication.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QDate day = orvo::clock::now().date();
    if (args == QStringList{QStringLiteral("--help")}) {
        std::printf("usage: tooldeck-authcode [--date YYYY-MM-DD]\n"
                    "Prints ToolDeck's authorization code of the day (today by default), computed from\n"
                    "the setting ToolDeck/AuthorizationKey. Exit status: 0 success, 1 no key configured,\n"
                    "2 wrong arguments.\n");
        return 0;
    }
    if (args.size() == 2 && args[0] == QLatin1String("--date")) {
        day = QDate::fromString(args[1], Qt::ISODate);
        if (!day.isValid() || args[1].size() != 10) {
            std::fprintf(stderr, "tooldeck-authcode: not a date of the form YYYY-MM-DD: %s\n",
                         qPrintable(args[1]));
            return 2;
        }
    } else if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: tooldeck-authcode [--date YYYY-MM-DD]\n");
        return 2;
    }
    QString error;
    const auto code = orvo::auth::CodeForDate(day, &error);
    if (!code) {
        std::fprintf(stderr, "tooldeck-authcode: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(*code));
    return 0;
}
