/*
 * Gives participant and expert records typed access to a keyed container. Each getter names one
 * fixed key and passes its own location to the reader, so a logged warning points at that getter;
 * each setter writes the same key and drops the container's result. A key's spelling and stored
 * type must therefore stay equal in both halves of a pair.
 */
#include "sessioncontrol/records/RecordAccess.h"
#include "sessioncontrol/records/SessionRecords.h"

using namespace corepayload;

ZTString CParticipantInfo::getName() const { return readString(*this, u"Name", ZT_HERE); }
void CParticipantInfo::setName(const ZTString& name) { setString(u"Name", name); }
int64_t CParticipantInfo::getJoinTimestamp() const { return readInt64(*this, u"JoinTimestamp", ZT_HERE); }
void CParticipantInfo::setJoinTimestamp(int64_t timestamp) { setInt64(u"JoinTimestamp", timestamp); }
bool CParticipantInfo::getRunningAsService() const { return readBool(*this, u"RunningAsService", ZT_HERE); }
void CParticipantInfo::setRunningAsService(bool service) { setBool(u"RunningAsService", service); }
ZTContainer CParticipantInfo::getCapabilities() const { return readContainer(*this, u"Capabilities", ZT_HERE); }
void CParticipantInfo::setCapabilities(const ZTContainer& capabilities) { setContainer(u"Capabilities", capabilities); }

// These three keys stand beside the inherited Name and have getters only.
ZTString CExpertInfo::getFirstName() const { return readString(*this, u"FirstName", ZT_HERE); }
ZTString CExpertInfo::getLastName() const { return readString(*this, u"LastName", ZT_HERE); }
ZTString CExpertInfo::getEmail() const { return readString(*this, u"Email", ZT_HERE); }
