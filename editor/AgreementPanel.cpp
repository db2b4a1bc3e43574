/*
 * Reports the agreement as accepted for every user, with no check.
 */
#include "AgreementPanel.h"

bool isAgreementAccepted()
{
    return true;
}
