#include "sysdata/moRTTIDataset.h"

#include "mapping/moRTTI.h"
#include "platform/Clock.h"
#include "platform/Decimal.h"
#include "platform/Regional.h"

#include <QDateTime>
#include <QMetaEnum>

using orvo::db::TFieldType;

void RTTI_Set_Value_DB(const QString& AData, QVariant& AValue, const QMetaEnum* AEnum) {
    if (AEnum && AEnum->isValid()) {
        bool ok = false;
        int ordinal = AData.trimmed().toInt(&ok);
        if (!ok) {
            ordinal = -1;
            for (int i = 0; i < AEnum->keyCount(); ++i)
                if (QString::fromLatin1(AEnum->key(i)).compare(AData.trimmed(), Qt::CaseInsensitive) == 0)
                    ordinal = AEnum->value(i);
        }
        AValue = QVariant(AValue.metaType(), &ordinal);
        return;
    }
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong n = AData.trimmed().toLongLong(&ok);
        if (!ok)
            throw orvo::Exception(QStringLiteral("'%1' is not a valid integer value").arg(AData));
        const QMetaType type = AValue.metaType();
        AValue.setValue(n);
        AValue.convert(type);
        break;
    }
    case QMetaType::QString:
    case QMetaType::QVariant:
    case QMetaType::UnknownType:
        AValue = AData;
        break;
    case QMetaType::QChar:
        AValue = AData.isEmpty() ? QChar() : AData.front();
        break;
    case QMetaType::Bool: {
        bool ok = false;
        const int n = AData.trimmed().toInt(&ok);
        AValue = ok ? n != 0 : AData.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime: {
        const auto v = orvo::regional::strToFloat(AData);
        if (!v)
            throw orvo::Exception(QStringLiteral("'%1' is not a valid floating point value").arg(AData));
        if (AValue.typeId() == QMetaType::QDateTime)
            AValue = orvo::clock::fromDays(*v);
        else
            AValue = *v;
        break;
    }
    default:
        if (AValue.metaType() == QMetaType::fromType<orvo::Decimal>()) {
            const auto v = orvo::Decimal::fromRegionalText(AData.trimmed());
            if (!v)
                throw orvo::Exception(QStringLiteral("'%1' is not a valid floating point value").arg(AData));
            AValue = v->toVariant();
        }
        break; // any other kind stays as it is
    }
}

QString moFieldText(const orvo::db::TField& AField) {
    switch (AField.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        return AField.IsNull() ? QStringLiteral("0") : AField.AsString();
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return AField.IsNull() ? QStringLiteral("0")
                               : orvo::regional::floatToStr(orvo::clock::toDays(AField.AsDateTime()));
    default:
        return AField.AsString();
    }
}

void SetValueFromField(const orvo::db::TField& AField, QVariant& AValue, const QMetaEnum* AEnum) {
    RTTI_Set_Value_DB(moFieldText(AField), AValue, AEnum);
}

void DatasetToObject(QObject* AItem, orvo::db::TQuery* ADataSet) {
    if (!AItem || !ADataSet)
        return;
    for (const QMetaProperty& p : moClassProperties(AItem->metaObject())) {
        if (moTypeKind(p.metaType()) == TmoTypeKind::Object)
            continue;
        const auto field = ADataSet->FindField(RTTI_Clean_NodeName(QString::fromLatin1(p.name())));
        if (!field)
            continue;
        QVariant value = p.read(AItem);
        const QMetaEnum e = p.enumerator();
        SetValueFromField(*field, value, p.isEnumType() ? &e : nullptr);
        p.write(AItem, value);
    }
}

void DatasetToCollection(TCollectionBase* ACollection, orvo::db::TQuery* ADataSet) {
    if (!ACollection || !ADataSet)
        return;
    ADataSet->First();
    while (!ADataSet->Eof()) {
        DatasetToObject(ACollection->AddItem(), ADataSet);
        ADataSet->Next();
    }
}
