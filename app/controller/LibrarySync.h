#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "controller/ActiveMixSettings.h"
#include "settings/MixSettings.h"
#include "sync/CloudTrack.h"
#include "sync/CredentialQueue.h"
#include "sync/SyncClient.h"

namespace quorvel {

// The optional cloud copy of the catalogue and the mix settings, and the
// account behind it: signing in and out, the sign-in token's safe keeping,
// when a change goes up and when a fetched one is taken.
//
// - The token lives in the credential store, never in the settings file: one
//   found there (kept by an older version) leaves the file at start and goes
//   into the store. A store that does not take it leaves a sign-in that only
//   this run remembers, and says so.
// - A change made here goes up once it has rested for `pushDelay`, while
//   signed in; one made while signed out is dropped, and the next sign-in's
//   exchange decides what the cloud holds.
// - Time stamps: right after a sign-in the cloud's library is the base
//   whatever its time stamp says (an empty one gets this machine's). Later a
//   fetched library or settings record is taken only when the service's
//   "updatedAt" is newer than the one last taken or pushed; both are kept
//   in the settings file.
// - A refused token signs out here and leaves the library, the settings and
//   the account's names as they are. Any other failure is told and signs
//   nobody out; a push that failed is made again after the push delay.
//
// Threads: the message thread only, construction and destruction included.
// Every callback below runs on the message thread, either inside a call
// made to this object or when a result of the service or of the credential
// store arrives there; none is called after this object is gone.
class LibrarySync {
public:
    static const juce::RelativeTime pushDelay;

    // `catalogue` and `mix` supply the tracks and mix settings that are
    // synced and take those fetched; `settings` is the settings file, holding the
    // service's address ("sync/baseUrl"), the account's names and the time
    // stamps. Both must outlive this object. Nothing is asked of the service
    // or the credential store before start().
    LibrarySync(Catalogue& catalogue, ActiveMixSettings& mix, juce::PropertiesFile& settings);
    ~LibrarySync();

    // ---- told to the window (all may be left empty)
    // Signed in (onStatus follows at once) or signed out.
    std::function<void(const std::string& email, const std::string& nickname)> onSignedIn;
    std::function<void()> onSignedOut;
    // The account's status line and its sync line, replaced by `text`.
    std::function<void(const juce::String& text)> onStatus;
    std::function<void(const juce::String& text)> onSyncStatus;
    // A sync failed that was not the sign-in's fault: the window's notice line.
    std::function<void(const juce::String& notice)> onSyncFailed;
    // Fetched tracks were merged into the catalogue and the library file.
    std::function<void()> onLibraryAdopted;
    // Fetched settings were applied to the engine and the settings file.
    std::function<void(const MixSettings& applied)> onSettingsAdopted;

    // Moves a token from the settings file into the credential store, or
    // asks the store for the kept sign-in; until it answers, signed out.
    void start();

    // ---- the account panel's actions
    void sendCode(const std::string& email);
    void signInByCode(const std::string& email, const std::string& code, const std::string& nickname);
    void signInByPassword(const std::string& email, const std::string& password);
    void resetPassword(const std::string& email, const std::string& code, const std::string& newPassword,
                       const std::string& confirmation);
    void setPassword(const std::string& current, const std::string& newPassword, const std::string& confirmation);
    void rename(const std::string& nickname);
    void signOut();
    // Fetches both records, takes the newer ones and pushes the merged state back.
    void syncNow();

    // ---- changes made here, pushed after the delay
    void libraryChanged();
    void settingsChanged();
    // Sends what has rested for the push delay at `now`; the window calls
    // this from its timer.
    void pushPendingChanges(juce::Time now = juce::Time::getCurrentTime());

    // A fetched library into the catalogue and its file, told through
    // onLibraryAdopted and the sync line.
    void adoptCloudLibrary(const std::vector<CloudTrack>& cloud);

    bool isSignedIn() const { return !client.token.empty(); }
    SyncClient& getClient() { return client; }
    // The service's time stamps of the records last taken or pushed; 0: none.
    juce::int64 libraryUpdatedAt() const { return libUpdatedAt; }
    juce::int64 settingsUpdatedAt() const { return setUpdatedAt; }
    // A credential store call (restoring, keeping or forgetting the sign-in) is still out.
    bool isKeyringBusy() const { return credentials.isBusy(); }

private:
    // A sign-in's answer: the account kept, or the refusal told.
    void takeLogin(const SyncResult& login);
    // Signed in with a token kept from an earlier run (not yet checked by the service).
    void showRestoredSignIn(const std::string& token);
    // Into the credential store, in the background; a refusal is told to the
    // user unless the sign-in has changed by then.
    void keepToken(const std::string& token);
    void forgetToken();
    void signOutLocally();
    void handleAuthExpired();
    void handleSyncFailure(const juce::String& what);
    void firstSyncAfterSignIn();
    // True, after signing out or showing the failure, when a library fetch failed.
    bool libraryFetchFailed(const SyncResult& r);
    // A fetched settings record newer than the last one taken.
    bool adoptNewerSettings(const juce::var& body);
    void applyCloudSettings(const juce::var& cloud);
    void pushLibraryNow();
    void pushSettingsNow();
    // A push's result: the time stamp kept, or the failure told and the
    // change pending again.
    void takePushResult(const SyncResult& r, bool library);
    void storeValue(const juce::String& key, const juce::String& value);
    void showStatus(const juce::String& text);
    void showSyncStatus(const juce::String& text);

    Catalogue& catalogue;
    ActiveMixSettings& mix;
    juce::PropertiesFile& settings;
    CredentialQueue credentials;
    // The status line as this object last wrote it, for a late keyring notice.
    juce::String status;
    // Counts sign-ins and sign-outs: a keyring answer for an earlier one is stale.
    int signInGeneration = 0;
    juce::int64 libUpdatedAt = 0;
    juce::int64 setUpdatedAt = 0;
    bool libraryDirty = false;
    bool settingsDirty = false;
    juce::Time libraryDirtySince;
    juce::Time settingsDirtySince;
    // Last: destroyed first, so no late result reaches a half-destroyed object.
    SyncClient client;

    JUCE_DECLARE_NON_COPYABLE(LibrarySync)
};

}  // namespace quorvel
