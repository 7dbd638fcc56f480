/* The program's views beyond the documents. */
#ifndef TERALUNE_CLI_H
#define TERALUNE_CLI_H

/* Prints the summary for people; with_public_ip adds the public address. */
int print_summary(int with_public_ip);

#endif
