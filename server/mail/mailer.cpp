/*
 * Hands a sign-in code to its user, either as a log line or as a plain-text mail sent through
 * libcurl. sendCode picks the way by whether an SMTP address is set, builds the whole message in
 * memory and passes it to sendBySmtp, which blocks until the transfer ends. libcurl pulls the
 * message through readPayload, and an Upload keeps the position between those calls.
 */
#include "mail/mailer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace quorvel::sync {
namespace {

struct Upload {
    const std::string* text;
    size_t sent = 0;
};

// libcurl calls this repeatedly until it returns 0, which ends the mail. With 400 bytes to send
// and room for 65,536, the first call copies 400 and the second returns 0.
size_t readPayload(char* buffer, size_t size, size_t count, void* userData) {
    Upload* upload = static_cast<Upload*>(userData);
    size_t room = size * count;
    size_t left = upload->text->size() - upload->sent;
    size_t n = std::min(room, left);
    std::memcpy(buffer, upload->text->data() + upload->sent, n);
    upload->sent += n;
    return n;
}

std::string rfc5322Date() {
    char text[64];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

}  // namespace

// Seconds are rounded up to whole minutes, with 1 as the least: 600 gives 659 / 60 = 10, 61 gives
// 120 / 60 = 2, and 0 gives 1. The log is held by reference and must outlive the mailer.
CodeMailer::CodeMailer(const ServiceConfig& config, ServiceLog& log)
    : url(config.smtpUrl),
      user(config.smtpUser),
      password(config.smtpPassword),
      from(config.smtpFrom),
      validMinutes(std::max<int64_t>(1, (config.codeTtlSeconds + 59) / 60)),
      log(log) {}

bool CodeMailer::sendCode(const std::string& email, const std::string& code, std::string& error) {
    if (url.empty()) {
        log.write("sign-in code for " + email + ": " + code + " (no mail server configured)");
        return true;
    }
    const std::string body = "Your Quorvel sign-in code is " + code + ".\r\nIt is valid for " +
                             std::to_string(validMinutes) +
                             " minutes. If you did not ask for it, ignore this message.\r\n";
    const std::string message = "Date: " + rfc5322Date() + "\r\nFrom: <" + from + ">\r\nTo: <" + email +
                                ">\r\nSubject: Quorvel sign-in code\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=UTF-8\r\n\r\n" +
                                body;
    // The SMTP detail goes to the log, and the caller gets a general text in its place.
    if (!sendBySmtp(email, message, error)) {
        log.write("mail to " + email + " failed: " + error);
        error = "the sign-in code could not be sent, try again later";
        return false;
    }
    log.write("sign-in code mailed to " + email);
    return true;
}

bool CodeMailer::sendBySmtp(const std::string& email, const std::string& message, std::string& error) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        error = "libcurl could not start";
        return false;
    }
    Upload upload{&message};
    const std::string mailFrom = "<" + from + ">";
    const std::string rcpt = "<" + email + ">";
    curl_slist* recipients = curl_slist_append(nullptr, rcpt.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
    // libcurl copies the string options but neither this list nor the Upload, so both must last
    // until curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
        // Credentials only ever cross an encrypted connection.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    } else {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        error = std::string("SMTP: ") + curl_easy_strerror(rc);
        return false;
    }
    return true;
}

}  // namespace quorvel::sync
