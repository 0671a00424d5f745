#pragma once
// The two built-in analyses (database integrity, data file size) and the plug-in-wide database
// manager they share. Both raise orvo::Exception when they cannot reach a verdict, so that a check
// that did not run never reads as passed.
#include "moOrvoAnalysisTypes.h"

#include "database/OdbcCore.h"

class TmoOrvoDBManager;

inline constexpr const char* IntegrityCheckTitle = "Database Integrity Check";
inline constexpr const char* FileSizeCheckTitle = "Database File Size Check";
inline constexpr const char* BuiltInCategory = "DATA INTEGRITY";

// Settings of the size check: the administrator login (default "sa") and its password (a secret).
inline constexpr const char* AdminUserSetting = "HealthCheck/AdminUser";
inline constexpr const char* AdminPasswordSetting = "HealthCheck/AdminPassword";

// A data file of this size (MB) or more fails the size check.
inline constexpr int MaxDatabaseSizeMB = 2500;

void IntegrityCheckAnalysis(TAnalysisData& AResult);
void FileSizeCheckAnalysis(TAnalysisData& AResult);

// Created (and initialised) on first use; freed when the analysis window goes.
TmoOrvoDBManager* GetAnalysisDBManager();
void FreeAnalysisDBManager();

// The two steps of the integrity check, for the check and its tests: the result before the check,
// and the verdict read from the messages of "DBCC CHECKDB" (raises when no 8989 summary is there).
TAnalysisData IntegrityCheckTemplate();
void ApplyCheckDBMessages(const orvo::db::TProviderErrors& AMessages, TAnalysisData& AResult);

// The size check's verdict from the data file's size, as the regional "#,##0" shows it.
TAnalysisData FileSizeCheckTemplate();
void ApplyFileSize(const QString& ADatabaseName, int ASizeMB, TAnalysisData& AResult);
// The OLE DB connection string with its login replaced (values quoted as OLE DB wants them).
QString WithLogin(const QString& AConnectionString, const QString& AUser, const QString& APassword);
