#include "engine/OpenTransactions.h"

#include <map>
#include <mutex>

namespace sqlstandin::opentran {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<int, OpenTransaction> open;
    qint64 next = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

void begun(int spid, const QString& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.open[spid] = OpenTransaction{spid, name, QDateTime::currentDateTime(), ++r.next};
}

void ended(int spid) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.open.erase(spid);
}

std::optional<OpenTransaction> of(int spid) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.open.find(spid);
    if (it == r.open.end())
        return std::nullopt;
    return it->second;
}

QString lsnText(const OpenTransaction& t) {
    // A virtual log file per 1000 transactions, 64 bytes of log per transaction inside it.
    return QStringLiteral("(%1:%2:1)").arg(20 + t.sequence / 1000).arg(t.sequence % 1000 * 64 + 16);
}

QString startText(const QDateTime& t) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = t.date();
    const QTime time = t.time();
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1 %2 %3 %4:%5:%6:%7%8")
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.day(), 2)
        .arg(d.year())
        .arg(hour, 2)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec(), 3, 10, QLatin1Char('0'))
        .arg(time.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

} // namespace sqlstandin::opentran
