#pragma once

class EMVDataControl;
struct CandidateApp;
struct CandidateRecord;

// The kernel choice and the application configuration that follow a SELECT the card accepted.

// Sets the contactless kernel id from the first five AID bytes (the RID) of the record when the
// transaction runs contactless, switches the tag dictionary to the kernel id in force and sets the
// kernel's default data. Returns the kernel id now in force.
int determineKernelId(EMVDataControl* data, const CandidateRecord& record);

// Finds the terminal AID entry of the candidate (its list index, else the first entry whose AID is a
// prefix of the candidate's) and loads its values, or the terminal defaults, into the working
// parameters, the reader limits and the tag store; then the per-kernel set-up. 1 loaded; 0 when no
// entry belongs to the candidate or the contactless pre-processing refuses the transaction.
int refreshAppConfig(EMVDataControl* data, const CandidateApp& candidate);
