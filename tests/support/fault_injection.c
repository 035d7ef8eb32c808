/* placeholder until the fault library lands */
int pcm2wav_faults_placeholder;
