// The PostgreSQL client library, opened the first time a server is used rather than linked:
// a station alone, and every command-line run that names no server, starts without it and
// the two dozen libraries it pulls in (TLS, Kerberos, LDAP).
#pragma once

#include <libpq-fe.h>  // types and constants only: every call goes through LibPq

#include <string>

namespace gf::records::pg {

// The functions this layer calls, each member named after its function.
struct LibPq {
    decltype(&::PQclear) PQclear;
    decltype(&::PQconnectPoll) PQconnectPoll;
    decltype(&::PQconnectStartParams) PQconnectStartParams;
    decltype(&::PQconninfoFree) PQconninfoFree;
    decltype(&::PQconninfoParse) PQconninfoParse;
    decltype(&::PQconsumeInput) PQconsumeInput;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQflush) PQflush;
    decltype(&::PQfreemem) PQfreemem;
    decltype(&::PQgetResult) PQgetResult;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQisBusy) PQisBusy;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQsendQuery) PQsendQuery;
    decltype(&::PQsendQueryParams) PQsendQueryParams;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
    decltype(&::PQsetnonblocking) PQsetnonblocking;
    decltype(&::PQsocket) PQsocket;
    decltype(&::PQstatus) PQstatus;
};

// The library's functions, loaded by the first call from whichever thread makes it. Throws
// Failure naming the library and the reason when it cannot be loaded; the process keeps that
// answer, loaded or not, until it ends.
const LibPq& libpq();

// Tests only, before anything uses a server: the file to open in place of libpq.so.5.
void setLibPqFileForTesting(std::string file);

}  // namespace gf::records::pg
