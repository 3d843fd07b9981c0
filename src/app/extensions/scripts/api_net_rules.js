  // ---- declarativeNetRequest (a piece of extension_api.js) ----

  if (!content && (setup.permissions.indexOf('declarativeNetRequest') >= 0 || setup.permissions.indexOf('declarativeNetRequestWithHostAccess') >= 0)) {
    const done = function () {};
    api.declarativeNetRequest = Object.freeze({
      DYNAMIC_RULESET_ID: '_dynamic',
      SESSION_RULESET_ID: '_session',
      GUARANTEED_MINIMUM_STATIC_RULES: 30000,
      MAX_NUMBER_OF_DYNAMIC_RULES: 30000,
      MAX_NUMBER_OF_UNSAFE_DYNAMIC_RULES: 5000,
      MAX_NUMBER_OF_SESSION_RULES: 5000,
      MAX_NUMBER_OF_UNSAFE_SESSION_RULES: 5000,
      MAX_NUMBER_OF_REGEX_RULES: 1000,
      MAX_NUMBER_OF_STATIC_RULESETS: 100,
      MAX_NUMBER_OF_ENABLED_STATIC_RULESETS: 50,
      updateDynamicRules: remote('declarativeNetRequest', 'updateDynamicRules', done),
      getDynamicRules: remote('declarativeNetRequest', 'getDynamicRules', null),
      updateSessionRules: remote('declarativeNetRequest', 'updateSessionRules', done),
      getSessionRules: remote('declarativeNetRequest', 'getSessionRules', null),
      updateEnabledRulesets: remote('declarativeNetRequest', 'updateEnabledRulesets', done),
      getEnabledRulesets: remote('declarativeNetRequest', 'getEnabledRulesets', null),
      getAvailableStaticRuleCount: remote('declarativeNetRequest', 'getAvailableStaticRuleCount', null),
      isRegexSupported: remote('declarativeNetRequest', 'isRegexSupported', null),
      setExtensionActionOptions: remote('declarativeNetRequest', 'setExtensionActionOptions', done),
    });
  }
