/*
 * Builds the page from its named form through the registry.
 */
#include "ui/tpanelbase.h"

TPanelBase::TPanelBase(const QString& formName, QWidget* parent)
    : QWidget(parent)
{
    BuildNamedForm(ui, formName, this);
}
