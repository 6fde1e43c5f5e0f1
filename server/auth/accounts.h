#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "config/service_config.h"
#include "http/reply.h"
#include "limits/sign_in_limits.h"
#include "log/service_log.h"
#include "mail/mailer.h"
#include "storage/store.h"

namespace quorvel::sync {

// Sign-in by e-mailed code or password, passwords, profile and tokens. Each
// operation takes the request's JSON object and answers with the reply to
// send; none throws.
class Accounts {
public:
    Accounts(const ServiceConfig& config, Store& store, CodeMailer& mailer, ServiceLog& log, SignInLimits& limits);

    Reply sendCode(const nlohmann::json& body, const std::string& clientAddress);
    Reply verifyCode(const nlohmann::json& body, const std::string& clientAddress);
    Reply passwordLogin(const nlohmann::json& body, const std::string& clientAddress);
    Reply passwordReset(const nlohmann::json& body, const std::string& clientAddress);

    // Changing a password needs the current one, whose guesses count like
    // logins; a change signs out every other token of the account and keeps
    // `token`, the caller's.
    Reply passwordSet(const UserRecord& user, const std::string& token, const nlohmann::json& body,
                      const std::string& clientAddress);
    Reply passwordStatus(const UserRecord& user);
    Reply me(const UserRecord& user);
    Reply rename(const UserRecord& user, const nlohmann::json& body);
    Reply logout(const std::string& token);

    // Whether the client's address is still under its sign-in limit; checked
    // before a request's body is read, so a client already refused costs
    // nothing more. Records nothing: the request itself is counted later.
    bool addressMayTry(const std::string& clientAddress);

    // The user a "Authorization: Bearer <token>" header signs in, or false
    // with the 401 (or 500) reply to send.
    bool authenticate(const std::string& authorization, UserRecord& user, std::string& token, Reply& refusal);

private:
    // Normalises the e-mail and counts the attempt against the sign-in limits.
    bool admit(const nlohmann::json& body, const std::string& clientAddress, std::string& email, Reply& refusal);
    // Counts an attempt at this account; past the account's ceiling it waits first.
    bool admitAttempt(const std::string& email, const std::string& clientAddress, Reply& refusal);
    // Checks the code this client asked for and uses it up; a wrong one
    // counts towards that code's limit of tries.
    bool consumeCode(const std::string& email, const std::string& clientAddress, const std::string& code,
                     Reply& refusal);
    Reply issueToken(const UserRecord& user);
    Reply storeFailure(const std::string& what, const std::string& error);

    const ServiceConfig& config;
    Store& store;
    CodeMailer& mailer;
    ServiceLog& log;
    SignInLimits& limits;
};

}  // namespace quorvel::sync
