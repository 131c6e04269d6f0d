// Run by the interoperability tests (node gltf_validate.js FILE...): checks
// each glTF file (binary, or JSON with its buffer beside it) with the
// Khronos validator and prints its report's counts and messages as one
// JSON line per file after "REPORT ".
const fs = require("fs");
const path = require("path");
const validator = require("gltf-validator");

(async () => {
    for (const name of process.argv.slice(2)) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(name)), {
            maxIssues: 50,
            uri: name,
            externalResourceFunction: (uri) =>
                Promise.resolve(new Uint8Array(fs.readFileSync(path.join(path.dirname(name), decodeURIComponent(uri))))),
        });
        const issues = report.issues;
        console.log("REPORT " + JSON.stringify({
            file: name,
            errors: issues.numErrors,
            warnings: issues.numWarnings,
            messages: issues.messages.map((m) => `${m.code} ${m.message} ${m.pointer || ""}`),
        }));
    }
})().catch((error) => {
    console.error(error);
    process.exit(1);
});
