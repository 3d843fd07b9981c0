// Verifies what the shell's passkeys gave a page, as a relying party's server would, with
// @simplewebauthn/server: one registration, then every sign-in with the registered key, user
// verification required. Exits 0 when all verify.
//
// Usage: node verify.mjs <ceremonies.json>, the file holding
//   {"rpId", "origin", "registration": {"challenge", "response"}, "authentications": [{"challenge", "response"}]}
// where each response is the toJSON() of a credential and each challenge base64url.
import { readFileSync } from 'node:fs';
import { verifyAuthenticationResponse, verifyRegistrationResponse } from '@simplewebauthn/server';

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const expected = { expectedOrigin: input.origin, expectedRPID: input.rpId, requireUserVerification: true };

const registration = await verifyRegistrationResponse({
  ...expected,
  response: input.registration.response,
  expectedChallenge: input.registration.challenge,
});
if (!registration.verified || !registration.registrationInfo.userVerified) {
  console.error('registration not verified');
  process.exit(1);
}
const credential = registration.registrationInfo.credential;
for (const [index, authentication] of input.authentications.entries()) {
  const result = await verifyAuthenticationResponse({
    ...expected,
    response: authentication.response,
    expectedChallenge: authentication.challenge,
    credential,
  });
  if (!result.verified || !result.authenticationInfo.userVerified) {
    console.error(`authentication ${index} not verified`);
    process.exit(1);
  }
}
console.log(`@simplewebauthn/server verified 1 registration and ${input.authentications.length} authentications`);
