// The shares-to-weight curve of control groups.
#ifndef TERALUNE_SHARES_H
#define TERALUNE_SHARES_H

// Version 1's shares as version 2's weight: 1 to 10000, -1 for no share.
long long tl_shares_to_weight(long long shares);

#endif
