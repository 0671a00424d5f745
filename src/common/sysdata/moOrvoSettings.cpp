#include "sysdata/moOrvoSettings.h"

#include "platform/Settings.h"

TmoGlobalSettings::TmoGlobalSettings(QObject* parent) : TSysDataObject(parent) {
    // The value fields are children of the object, so they are freed with it.
#define ORVO_GS_CREATE(Name, Item, Default, Kind) F##Name = new TGenericValue(this);
    ORVO_GLOBAL_SETTINGS(ORVO_GS_CREATE)
#undef ORVO_GS_CREATE
    BuildDictionary();
}

QList<SysDataProperty> TmoGlobalSettings::SysDataAttributes() const {
    const QString DefaultBranch = orvo::settings::value(QStringLiteral("Orvo/DefaultBusinessBranch"));
    const QString DefaultPhone = orvo::settings::value(QStringLiteral("Orvo/DefaultPhoneNumber"));
    return {
#define ORVO_GS_ATTRIBUTE(Name, Item, Default, Kind)                                                         \
    SysDataProperty{#Name, SysDataAttribute{QStringLiteral(Item), QString(Default), TSysDataKind::Kind}},
        ORVO_GLOBAL_SETTINGS(ORVO_GS_ATTRIBUTE)
#undef ORVO_GS_ATTRIBUTE
    };
}
