// The public_ip probe's parts that the tests reach: the answer read into
// the record, the host name check and the endpoint of a call.
#ifndef TERALUNE_PUBLICIP_H
#define TERALUNE_PUBLICIP_H

#include "records.h"

// Picks the address, country and city out of an answer of the geolocation
// service (NUL-terminated, changed in place); sets the error slot on failure.
void tl_parse_geo_answer(char* received, const char* host, tl_public_ip_info* out);
bool tl_is_host_name(const char* host);
// The endpoint host of this call: TERALUNE_GEOIP_HOST when it is set, else
// the built-in one; null when the lookup is switched off.
const char* tl_geoip_host(void);

#endif
