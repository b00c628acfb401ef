#pragma once
// Which staff registers a new believer is filed into, from his duty and his service kind.
#include <QList>
#include <QString>

namespace tc::registers {

// The staff tables whose keyword occurs in the duty or the service kind, in filing order, each
// once. Keywords are matched by character, never by byte.
QList<QString> filingTables(const QString &duty, const QString &serviceKind);
// Whether a filed record carries the service post: the duty names the choir or the band.
bool filingCarriesPost(const QString &duty);

} // namespace tc::registers
