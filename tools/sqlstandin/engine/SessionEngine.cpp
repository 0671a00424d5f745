#include "engine/SessionEngine.h"

#include "Session.h"

namespace sqlstandin {

SqlValue valueOfVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return SqlValue();
    case QMetaType::Bool:
        return SqlValue::ofInt(v.toBool() ? 1 : 0, TypeId::Bit);
    case QMetaType::Int:
        return SqlValue::ofInt(v.toInt());
    case QMetaType::LongLong:
        return SqlValue::ofInt(v.toLongLong(), TypeId::BigInt);
    case QMetaType::Double:
        return SqlValue::ofFloat(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return SqlValue(TypeSpec(TypeId::VarBinary, int(std::max<qsizetype>(1, b.size()))), b);
    }
    case QMetaType::QDateTime:
        return SqlValue::ofDateTime(v.toDateTime());
    default:
        return v.isNull() ? SqlValue::null(TypeSpec(TypeId::NVarChar, 1)) : SqlValue::ofString(v.toString());
    }
}

Interpreter& attachInterpreter(Session& session) {
    auto interpreter = std::make_shared<Interpreter>(session);
    Interpreter& result = *interpreter;
    session.setEngine(interpreter, [&result](const QString& text, BatchOutput& out,
                                             const QHash<QString, QVariant>& parameters) {
        if (parameters.isEmpty())
            return result.runBatch(text, out);
        std::vector<BatchParameter> batchParameters;
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            const SqlValue v = valueOfVariant(it.value());
            batchParameters.push_back(
                BatchParameter{it.key(), v.type().isNull() ? TypeSpec(TypeId::Int) : v.type(), v, false});
        }
        return result.runBatch(text, out, &batchParameters);
    });
    return result;
}

} // namespace sqlstandin
