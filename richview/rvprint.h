#pragma once

#include "richview/rvdocument.h"

#include <QPrinter>

// Printing topic documents: margins of 20 mm on every side, pictures and list
// bullets as on the screen, all pages as one job of one copy, not collated.
namespace richview {

// The job title of printed help topics: "Hilfe" and eleven full stops.
inline const QString kPrintJobTitle = QStringLiteral("Hilfe...........");

// Prints every page of the document on the printer the caller has set up
// (after a print dialog, or a PDF printer). Returns the number of pages
// printed; an empty document gives no page, no job and no message. Raises
// common::OrtivoError when the printer cannot be started.
int PrintDocument(const RvDocument &document, QPrinter &printer, const QString &title = kPrintJobTitle);

// The same path with a PDF printer writing the file, without a dialog.
int PrintDocumentToPdf(const RvDocument &document, const QString &pdfPath, const QString &title = kPrintJobTitle);

// The same pages as a PDF held in memory, with the title as its document
// title, so the caller decides how the file is written. `pages` receives the
// page count; for an empty document it is 0 and the result is empty.
QByteArray PrintDocumentToPdfBytes(const RvDocument &document, const QString &title, int &pages);

} // namespace richview
