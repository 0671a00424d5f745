#pragma once
// The errors of value conversion and arithmetic, worded as SQL Server words them.
#include "SqlError.h"
#include "engine/SqlTypes.h"

namespace sqlstandin::valerr {

// The type's name as SQL Server writes it in messages ("varchar", "numeric" for decimal).
QString typeName(const TypeSpec& t);

SqlError conversionFailed(const TypeSpec& from, const QString& text, const TypeSpec& to); // 245
SqlError dateFromString();                                                                // 241
SqlError dateOutOfRange(const TypeSpec& from, const TypeSpec& to);                        // 242
SqlError smallDateFromString();                                                           // 295
SqlError convertToNumeric(const TypeSpec& from, const TypeSpec& to);                      // 8114
SqlError moneyFromString(const TypeSpec& from);                                           // 235
SqlError stringOverflowed(const TypeSpec& from, const QString& text, const TypeSpec& to); // 248
SqlError guidFromString();                                                                // 8169
SqlError overflow(const QString& fromName, const TypeSpec& to);                           // 8115
SqlError overflowValue(const TypeSpec& to, qint64 value);                                 // 220
SqlError divideByZero();                                                                  // 8134
SqlError explicitNotAllowed(const TypeSpec& from, const TypeSpec& to);                    // 529
SqlError implicitNotAllowed(const TypeSpec& from, const TypeSpec& to);                    // 257
SqlError operandClash(const TypeSpec& from, const TypeSpec& to);                          // 206
SqlError incompatibleInOperator(const TypeSpec& a, const TypeSpec& b, char op);           // 402
SqlError invalidOperand(const TypeSpec& t, char op);                    // 8117; op 'n' is unary minus
SqlError truncated();                                                   // 8152
SqlError invalidFloatOperation();                                       // 3623
SqlError invalidStyle(int style, const TypeSpec& from);                 // 281
SqlError dateAddOverflow(const TypeSpec& t);                            // 517
SqlError dateDiffOverflow();                                            // 535
SqlError unknownDatePart(const QString& part, const QString& function); // 155
SqlError invalidArgumentType(const TypeSpec& t, int argument, const QString& function); // 8116
SqlError invalidLength(const QString& function);                                        // 536
SqlError guidTooLong(const TypeSpec& to);                                               // 8170

} // namespace sqlstandin::valerr
