#pragma once
#include "core/Exception.h"

// Every failure of the database engine: the message names the table or file and what went wrong.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// CREATE TABLE found the table already there: made before, or by another installation at the same
// moment. Callers that found the table missing a moment ago may take it as made.
class ETableExists : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};
